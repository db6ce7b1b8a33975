/* The moving box, drawn between two line refills: it saves the pixels it
 * is about to cover and puts them back the next frame, three copies of a
 * few hundred bytes, so the line buffers stay ahead of the DMA. */
#include "box_demo.h"

/* Runs while the frame plays: in SRAM, with the refill. */
#define IN_SRAM __attribute__((section(".time_critical.box_demo"), noinline))

static struct {
    uint8_t *framebuffer;
    uint32_t width, height;
    uint8_t colour;
    int fits; /* a framebuffer narrower or lower than the box keeps its picture */
    uint32_t left, top;
    uint8_t under[RASTRUM_BOX_SIDE * RASTRUM_BOX_SIDE];
} box;

void rastrum_box_demo_start(uint8_t *framebuffer, uint32_t width, uint32_t height, uint32_t colours) {
    uint32_t x, y;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            framebuffer[y * width + x] =
                (uint8_t)(((x >> RASTRUM_BOX_TILE_BITS) + (y >> RASTRUM_BOX_TILE_BITS) * 16u) % colours);
    box.framebuffer = framebuffer;
    box.width = width;
    box.height = height;
    box.colour = (uint8_t)(colours - 1u);
    box.left = box.top = 0;
    box.fits = width >= RASTRUM_BOX_SIDE && height >= RASTRUM_BOX_SIDE;
}

/* The framebuffer's byte at the box's top left. */
IN_SRAM static uint8_t *corner(void) {
    return box.framebuffer + box.top * box.width + box.left;
}

IN_SRAM static void put_back(void) {
    uint8_t *row = corner();
    const uint8_t *saved = box.under;
    uint32_t x, y;
    for (y = 0; y < RASTRUM_BOX_SIDE; ++y, row += box.width, saved += RASTRUM_BOX_SIDE)
#ifndef RASTRUM_PLANT_BOX_LEFT_BEHIND
        for (x = 0; x < RASTRUM_BOX_SIDE; ++x) row[x] = saved[x];
#else
        (void)x;
#endif
}

IN_SRAM static void draw(void) {
    uint8_t *row = corner(), *saved = box.under;
    uint32_t x, y;
    for (y = 0; y < RASTRUM_BOX_SIDE; ++y, row += box.width, saved += RASTRUM_BOX_SIDE)
        for (x = 0; x < RASTRUM_BOX_SIDE; ++x) {
            saved[x] = row[x];
#ifdef RASTRUM_PLANT_BOX_OFF_BY_ONE
            row[x + 1u] = box.colour;
#else
            row[x] = box.colour;
#endif
        }
}

IN_SRAM void rastrum_box_demo_frame(uint32_t frame) {
    if (!box.fits) return;
    if (frame) {
        put_back();
        box.left += RASTRUM_BOX_STEP_X;
        if (box.left + RASTRUM_BOX_SIDE > box.width) box.left = 0;
        box.top += RASTRUM_BOX_STEP_Y;
        if (box.top + RASTRUM_BOX_SIDE > box.height) box.top = 0;
    }
    draw();
}
