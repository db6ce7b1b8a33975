/* The player core on a Cortex-M under QEMU: plays every line of the line
 * table in table.h and checks each against the CRC-32 of the same line of the
 * whole frame (expected.h), reporting through semihosting. */
#include "rastrum_player.h"
#include "expected.h"
#include "table.h"

void semihost_write(const char *text);
void semihost_exit(int success);

static uint32_t buffer[(FRAME_LINE_BYTES + 3) / 4];

static uint32_t crc32(const uint8_t *data, uint32_t count) {
    uint32_t crc = 0xFFFFFFFFu, n;
    int bit;
    for (n = 0; n < count; ++n) {
        crc ^= data[n];
        for (bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static char *decimal(uint32_t value, char *end) {
    *--end = '\0';
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

void check_lines(void) {
    char digits[2][12];
    uint32_t k, matching = 0, past_end;
    for (k = 0; k < frame.lines; ++k)
        if (rastrum_play_line(&frame, k, FRAME_LAYOUT, buffer) == FRAME_LINE_BYTES &&
            crc32((const uint8_t *)buffer, FRAME_LINE_BYTES) == expected_line_crc[k])
            ++matching;
    semihost_write(decimal(matching, digits[0] + 12));
    semihost_write(" of ");
    semihost_write(decimal(frame.lines, digits[1] + 12));
    semihost_write(" lines match\n");
    /* A line past the end writes nothing. */
    past_end = rastrum_play_line(&frame, frame.lines, FRAME_LAYOUT, buffer);
    if (past_end) semihost_write("a line past the end was played\n");
    semihost_exit(matching == frame.lines && past_end == 0);
}
