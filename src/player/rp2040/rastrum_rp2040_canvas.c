#include "rastrum_rp2040_canvas.h"

#include "rp2040_line_ring.h"

/* What the refill of each line reads: the canvas, its framebuffer, and
 * where in its frame the next line is. */
static struct {
    const rastrum_canvas *canvas;
    const uint8_t *framebuffer;
    rastrum_rp2040_on_frame *on_frame;
    uint32_t frame_lines;
    uint32_t lines_left; /* in the frame before the line to render */
    uint32_t frame;
} live;

/* The frame's drawing first, at its first line: the lines still queued
 * are the last frame's, already rendered. */
IN_SRAM static void canvas_line(uint32_t line, uint8_t *out) {
    if (live.lines_left == 0) {
        live.lines_left = live.frame_lines;
        if (live.on_frame) live.on_frame(live.frame);
        ++live.frame;
    }
    --live.lines_left;
    rastrum_render_line(live.canvas, line, live.framebuffer, out);
}

void rastrum_rp2040_play_canvas(const rastrum_rp2040_clocks *clocks, const rastrum_canvas *canvas,
                                uint32_t frame_lines, const uint8_t *framebuffer, rastrum_rp2040_on_frame *on_frame) {
    const uint32_t line_bytes = rastrum_canvas_line_bytes(canvas);
    uint8_t *buffers = rastrum_rp2040_free_sram();
    if (frame_lines == 0 || canvas->lines % frame_lines ||
        rastrum_rp2040_ring_bytes(line_bytes) > (uint32_t)(__StackLimit - buffers))
        return;
    live.canvas = canvas;
    live.framebuffer = framebuffer;
    live.on_frame = on_frame;
    live.frame_lines = frame_lines;
    live.lines_left = 0;
    live.frame = 0;
    rastrum_rp2040_play_lines(clocks, buffers, line_bytes, canvas->lines, canvas_line);
}
