/* RP2040: paints the canvas in canvas.h (rastrum canvas --target rp2040)
 * live on GPIO 0-7, an 8-bit resistor ladder, with a box moving across a
 * fixed picture.  The clocks, PIO, DMA and line refills are the board code
 * in src/player/rp2040, which the emulator (rastrum emulate rp2040 canvas.h
 * --demo box) runs too. */
#include <stdint.h>

#include "box_demo.h"
#include "canvas.h"
#include "rastrum_rp2040_canvas.h"

static uint8_t framebuffer[CANVAS_HEIGHT * CANVAS_WIDTH];

int main(void) {
    static const rastrum_rp2040_clocks clocks = RASTRUM_RP2040_CLOCKS(CANVAS);
    rastrum_box_demo_start(framebuffer, CANVAS_WIDTH, CANVAS_HEIGHT, CANVAS_COLOURS);
    rastrum_rp2040_play_canvas(&clocks, &canvas, CANVAS_FRAME_LINES, framebuffer, rastrum_box_demo_frame);
    for (;;) {
    }
}
