/* The RP2040 board code's line-buffer ring, shared by its line-table and
 * canvas players and by nothing else: four SRAM buffers the DMA drains into
 * the PIO while the core refills each one it has left. */
#ifndef RASTRUM_RP2040_LINE_RING_H
#define RASTRUM_RP2040_LINE_RING_H

#include <stdint.h>

#include "rastrum_rp2040.h"

/* What runs while the frame plays lives in SRAM: an XIP miss here would
 * hold a refill for as long as the flash takes. */
#define IN_SRAM __attribute__((section(".time_critical.rastrum"), noinline))

/* Writes loop line `line` into `out` (the ring's line_bytes bytes). */
typedef void line_filler(uint32_t line, uint8_t *out);

/* The main SRAM past the program's data: __end__ to __StackLimit, the end
 * of the striped banks in the SDK's linker scripts and in rp2040.ld (the
 * stack has a scratch bank). */
extern uint8_t __end__[], __StackLimit[];

/* The first word-aligned byte of SRAM past the program's data. */
uint8_t *rastrum_rp2040_free_sram(void);

/* SRAM the buffers of lines of `line_bytes` take. */
uint32_t rastrum_rp2040_ring_bytes(uint32_t line_bytes);

/* Sets the clocks, PIO and DMA up and plays `lines` lines of `line_bytes`
 * for ever from buffers at `buffers` (ring_bytes of SRAM), each refilled
 * with `fill`'s lines, in order and round the loop, once the DMA has left it. */
void rastrum_rp2040_play_lines(const rastrum_rp2040_clocks *clocks, uint8_t *buffers, uint32_t line_bytes,
                               uint32_t lines, line_filler *fill);

#endif
