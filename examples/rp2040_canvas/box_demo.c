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
}

IN_SRAM static void put_back(void) {
    uint32_t x, y;
#ifndef RASTRUM_PLANT_BOX_LEFT_BEHIND
    for (y = 0; y < RASTRUM_BOX_SIDE; ++y)
        for (x = 0; x < RASTRUM_BOX_SIDE; ++x)
            box.framebuffer[(box.top + y) * box.width + box.left + x] = box.under[y * RASTRUM_BOX_SIDE + x];
#else
    (void)x;
    (void)y;
#endif
}

IN_SRAM static void draw(void) {
    uint32_t x, y, left = box.left;
#ifdef RASTRUM_PLANT_BOX_OFF_BY_ONE
    left += 1u;
#endif
    for (y = 0; y < RASTRUM_BOX_SIDE; ++y)
        for (x = 0; x < RASTRUM_BOX_SIDE; ++x)
            box.under[y * RASTRUM_BOX_SIDE + x] = box.framebuffer[(box.top + y) * box.width + box.left + x];
    for (y = 0; y < RASTRUM_BOX_SIDE; ++y)
        for (x = 0; x < RASTRUM_BOX_SIDE; ++x) box.framebuffer[(box.top + y) * box.width + left + x] = box.colour;
}

IN_SRAM void rastrum_box_demo_frame(uint32_t frame) {
    if (frame) {
        put_back();
        box.left += RASTRUM_BOX_STEP_X;
        if (box.left + RASTRUM_BOX_SIDE > box.width) box.left = 0;
        box.top += RASTRUM_BOX_STEP_Y;
        if (box.top + RASTRUM_BOX_SIDE > box.height) box.top = 0;
    }
    draw();
}
