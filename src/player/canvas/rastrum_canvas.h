/* rastrum canvas: paints one line of composite video from an indexed 8-bit
 * framebuffer, live, with table look-ups and copies only.  Plain C99, no
 * allocation, no library calls: fit for the loop that refills a DMA line
 * buffer. */
#ifndef RASTRUM_CANVAS_H
#define RASTRUM_CANVAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a line of the sequence. */
#define RASTRUM_CANVAS_BURST 1u    /* the line carries a burst */
#define RASTRUM_CANVAS_SWITCHED 2u /* PAL: the line's V component is inverted */

/* Everything a board needs to paint the canvas, as the tools write it in a
 * const header.  Codes are stored in the chip's layout, `code_bytes` each
 * (1: a byte a sample; 2: 16-bit words, ESP32 pairs already swapped).
 * Phases are fractions of a subcarrier cycle in 32 bits (2^32 a cycle);
 * a pixel or burst starting at phase p takes the table entry of the nearest
 * of the 2^phase_bits steps. */
typedef struct {
    uint32_t samples_per_line;
    uint32_t lines;           /* the loop: line numbers 0 to lines - 1 */
    uint32_t sequence_lines;  /* line kinds, rows and flags repeat after this many */
    uint32_t width;           /* framebuffer pixels a row */
    uint32_t height;          /* framebuffer rows */
    uint32_t pitch;           /* samples a pixel */
    uint32_t picture_first;   /* first sample of pixel 0 */
    uint32_t burst_first;     /* first sample of the burst's span */
    uint32_t burst_samples;
    uint32_t phase_bits;
    uint32_t palette_size;
    uint32_t code_bytes;
    uint32_t line_phase_step;  /* the subcarrier's advance over one line */
    uint32_t burst_phase;      /* at burst_first, from the line's first sample */
    uint32_t picture_phase;    /* at picture_first, from burst_first */
    uint32_t pixel_phase_step; /* the subcarrier's advance over one pixel */
    /* Whole lines of every kind, blank where a burst or picture goes, each
     * padded to whole 32-bit words (rastrum_canvas_template_bytes). */
    const void *templates;
    /* [switched][step][burst_samples] codes. */
    const void *bursts;
    /* [switched][colour][step][pitch] codes. */
    const void *pixels;
    const uint8_t *template_of_line; /* sequence_lines entries each */
    const uint8_t *flags_of_line;
    const int16_t *row_of_line;      /* framebuffer row, or -1 for none */
} rastrum_canvas;

/* Bytes one line takes. */
uint32_t rastrum_canvas_line_bytes(const rastrum_canvas *canvas);

/* Bytes from one template to the next: a line, padded to whole words so
 * that every template starts on one. */
uint32_t rastrum_canvas_template_bytes(const rastrum_canvas *canvas);

/* Writes line `line` of the loop into `out` (rastrum_canvas_line_bytes
 * bytes, aligned for code_bytes) from `framebuffer` (height rows of width
 * palette indices, each below palette_size) and returns the bytes written:
 * 0, writing nothing, for a line outside the loop. */
uint32_t rastrum_render_line(const rastrum_canvas *canvas, uint32_t line, const uint8_t *framebuffer, void *out);

#ifdef __cplusplus
}
#endif

#endif
