/* The moving-box demo: a fixed picture in the framebuffer and a square of
 * one palette index moved a fixed step each frame.  The emulator's check
 * (rastrum emulate rp2040 canvas.h --demo box) reads these numbers to draw
 * the same framebuffers on the host. */
#ifndef RASTRUM_BOX_DEMO_H
#define RASTRUM_BOX_DEMO_H

#include <stdint.h>

#define RASTRUM_BOX_SIDE 24u   /* pixels */
#define RASTRUM_BOX_STEP_X 8u  /* pixels a frame, back to the left edge past the right */
#define RASTRUM_BOX_STEP_Y 4u  /* likewise down */
#define RASTRUM_BOX_TILE_BITS 4u /* the picture: tiles of 16 x 16 pixels, index (x >> 4) + (y >> 4) * 16 */

/* Fills `framebuffer` (height rows of width) with the picture; the box,
 * the palette's last index, goes at the top left on frame 0. */
void rastrum_box_demo_start(uint8_t *framebuffer, uint32_t width, uint32_t height, uint32_t colours);

/* The board code's on_frame: puts back what the box covered and draws it
 * a step on. */
void rastrum_box_demo_frame(uint32_t frame);

#endif
