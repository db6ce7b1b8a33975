/* rastrum board code for the RP2040: clocks, the PIO program, DMA and the
 * player loops (a frame, a line table, a live canvas), against the chip's
 * registers (no SDK calls).  A frame plays on GPIO RASTRUM_RP2040_FIRST_PIN
 * .. +7, an 8-bit resistor ladder, one byte a sample, four samples a 32-bit
 * word, low byte first.  Plain C99. */
#ifndef RASTRUM_RP2040_H
#define RASTRUM_RP2040_H

#include <stdint.h>

#include "rastrum_player.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RASTRUM_RP2040_FIRST_PIN 0u
#define RASTRUM_RP2040_LADDER_PINS 8u
/* SRAM line buffers the player core refills ahead of the DMA. */
#define RASTRUM_RP2040_LINE_BUFFERS 4u

/* The system PLL and PIO divider a header's macros give. */
typedef struct {
    uint32_t refdiv, fbdiv, postdiv1, postdiv2;
    uint32_t pio_clkdiv_int, pio_clkdiv_frac;
} rastrum_rp2040_clocks;

/* The settings of a header whose macros start with PREFIX (FRAME_DATA by default). */
#define RASTRUM_RP2040_CLOCKS(PREFIX)                                                             \
    {PREFIX##_PLL_REFDIV, PREFIX##_PLL_FBDIV, PREFIX##_PLL_POSTDIV1, PREFIX##_PLL_POSTDIV2,      \
     PREFIX##_PIO_CLKDIV_INT, PREFIX##_PIO_CLKDIV_FRAC}

/* Moves clk_sys to clk_ref on the crystal, reprograms pll_sys and moves
 * clk_sys back onto it. */
void rastrum_rp2040_set_clocks(const rastrum_rp2040_clocks *clocks);

/* Plays a whole frame of `words` 32-bit words for ever: one DMA channel
 * feeds the PIO, a second rewrites its read address when it ends. */
void rastrum_rp2040_play_frame(const rastrum_rp2040_clocks *clocks, const uint32_t *words, uint32_t count);

/* Copies the line table into SRAM and plays it for ever from SRAM line
 * buffers that the player core refills; the DMA waits for a late line. */
void rastrum_rp2040_play_line_table(const rastrum_rp2040_clocks *clocks, const rastrum_line_table *table);

#ifdef __cplusplus
}
#endif

#endif
