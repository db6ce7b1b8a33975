/* Host check of the player core: plays every line of the line table in
 * table.h into a buffer and writes the lines, one after another, to standard
 * output, for the test to compare with the whole frame in the same layout. */
#include <stdio.h>

#include "rastrum_player.h"
#include "table.h"

static uint32_t buffer[(FRAME_LINE_BYTES + 3) / 4];

int main(void) {
    uint32_t k;
    for (k = 0; k < frame.lines; ++k) {
        if (rastrum_play_line(&frame, k, FRAME_LAYOUT, buffer) != FRAME_LINE_BYTES) return 1;
        fwrite(buffer, 1, FRAME_LINE_BYTES, stdout);
    }
    /* A line past the end writes nothing. */
    return rastrum_play_line(&frame, frame.lines, FRAME_LAYOUT, buffer) == 0 ? 0 : 2;
}
