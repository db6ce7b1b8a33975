#include "rastrum_player.h"

/* Copies `count` codes, the first being sample `first` of the line, into the
 * line buffer in the given layout. */
static void put_codes(const void *codes, uint32_t code_bytes, uint32_t first, uint32_t count,
                      rastrum_layout layout, void *out) {
    const uint8_t *narrow = (const uint8_t *)codes;
    const uint16_t *wide = (const uint16_t *)codes;
    uint32_t n;
    switch (layout) {
    case RASTRUM_LAYOUT_BYTES: {
        uint8_t *to = (uint8_t *)out + first;
        for (n = 0; n < count; ++n) to[n] = narrow[n];
        break;
    }
    case RASTRUM_LAYOUT_HALFWORDS: {
        uint16_t *to = (uint16_t *)out + first;
        if (code_bytes == 1)
            for (n = 0; n < count; ++n) to[n] = narrow[n];
        else
            for (n = 0; n < count; ++n) to[n] = wide[n];
        break;
    }
    case RASTRUM_LAYOUT_ESP32_I2S: {
        uint16_t *to = (uint16_t *)out;
        for (n = 0; n < count; ++n) to[(first + n) ^ 1u] = (uint16_t)(narrow[n] << 8);
        break;
    }
    }
}

uint32_t rastrum_line_bytes(const rastrum_line_table *table, rastrum_layout layout) {
    const uint32_t samples = table->samples_per_line;
    switch (layout) {
    case RASTRUM_LAYOUT_BYTES:
        return table->code_bytes == 1 ? samples : 0;
    case RASTRUM_LAYOUT_HALFWORDS:
        return 2 * samples;
    case RASTRUM_LAYOUT_ESP32_I2S:
        return table->code_bytes == 1 && samples % 2 == 0 ? 2 * samples : 0;
    }
    return 0;
}

uint32_t rastrum_play_line(const rastrum_line_table *table, uint32_t line, rastrum_layout layout, void *out) {
    const uint32_t bytes = rastrum_line_bytes(table, layout);
    const uint32_t split = table->split;
    const uint32_t tail = table->samples_per_line - split;
    if (line >= table->lines || bytes == 0) return 0;
    put_codes((const uint8_t *)table->heads + (uint32_t)table->head_of_line[line] * split * table->code_bytes,
              table->code_bytes, 0, split, layout, out);
    put_codes((const uint8_t *)table->tails + (uint32_t)table->tail_of_line[line] * tail * table->code_bytes,
              table->code_bytes, split, tail, layout, out);
    return bytes;
}
