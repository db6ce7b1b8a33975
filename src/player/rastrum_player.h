/* rastrum player core: writes one line of a line-table frame into a line
 * buffer in the layout a chip's DMA reads.  Plain C99, no allocation, no
 * library calls: fit for an end-of-line interrupt. */
#ifndef RASTRUM_PLAYER_H
#define RASTRUM_PLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a line buffer holds its samples. */
typedef enum {
    RASTRUM_LAYOUT_BYTES = 0,     /* one byte a sample: PIO, GPIO port, 8-bit DAC register */
    RASTRUM_LAYOUT_HALFWORDS = 1, /* one 16-bit word a sample, the code right-aligned */
    RASTRUM_LAYOUT_ESP32_I2S = 2  /* 16-bit words, code in the high byte, sample n at word n ^ 1 */
} rastrum_layout;

/* A frame as its distinct line heads and tails: line k is head
 * head_of_line[k] (`split` codes) followed by tail tail_of_line[k]
 * (samples_per_line - split codes).  Codes are uint8_t when code_bytes is 1,
 * uint16_t when it is 2.  The tools write this as a const header. */
typedef struct {
    uint32_t samples_per_line;
    uint32_t lines;
    uint32_t split;
    uint32_t code_bytes;
    const void *heads;
    const void *tails;
    const uint16_t *head_of_line;
    const uint16_t *tail_of_line;
} rastrum_line_table;

/* Bytes one line takes in `layout`; 0 when the table cannot be played in it
 * (wide codes into bytes, an odd line into the ESP32's pairs). */
uint32_t rastrum_line_bytes(const rastrum_line_table *table, rastrum_layout layout);

/* Writes line `line` into `out` (rastrum_line_bytes bytes, aligned for the
 * layout's words) and returns the bytes written: 0, writing nothing, for a
 * line out of range or a table the layout cannot play. */
uint32_t rastrum_play_line(const rastrum_line_table *table, uint32_t line, rastrum_layout layout, void *out);

#ifdef __cplusplus
}
#endif

#endif
