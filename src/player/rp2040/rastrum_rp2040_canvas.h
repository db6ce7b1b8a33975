/* rastrum board code for the RP2040: a canvas (rastrum canvas --target
 * rp2040) painted live from an indexed framebuffer, through the same clocks,
 * PIO, DMA and line buffers as a line table.  Plain C99. */
#ifndef RASTRUM_RP2040_CANVAS_H
#define RASTRUM_RP2040_CANVAS_H

#include <stdint.h>

#include "rastrum_canvas.h"
#include "rastrum_rp2040.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the raster frame's number (0 first) before the first line of
 * each frame is rendered, while the line buffers still hold the end of the
 * last one: what it draws shows from this frame on.  It runs between two
 * refills, so it must take well under the lines the buffers hold ahead. */
typedef void rastrum_rp2040_on_frame(uint32_t frame);

/* Plays the canvas live for ever, `frame_lines` lines a raster frame (the
 * header's _FRAME_LINES), its line buffers refilled by rastrum_render_line
 * from `framebuffer`; `on_frame` may be 0.  The canvas's tables, the
 * framebuffer and the renderer must be in SRAM (examples/rp2040_canvas
 * links the whole program there).  Returns at once when the loop is no
 * whole number of frames or the buffers do not fit. */
void rastrum_rp2040_play_canvas(const rastrum_rp2040_clocks *clocks, const rastrum_canvas *canvas,
                                uint32_t frame_lines, const uint8_t *framebuffer, rastrum_rp2040_on_frame *on_frame);

#ifdef __cplusplus
}
#endif

#endif
