#include "rastrum_player.h"

/* Each copy below writes `count` samples from `codes` to `to`; `restrict`
 * lets the compiler move many at once, as the buffers never overlap. */
static void copy_bytes(const uint8_t *restrict codes, uint32_t count, uint8_t *restrict to) {
    uint32_t n;
    for (n = 0; n < count; ++n) to[n] = codes[n];
}

static void widen_bytes(const uint8_t *restrict codes, uint32_t count, uint16_t *restrict to) {
    uint32_t n;
    for (n = 0; n < count; ++n) to[n] = codes[n];
}

static void copy_halfwords(const uint16_t *restrict codes, uint32_t count, uint16_t *restrict to) {
    uint32_t n;
    for (n = 0; n < count; ++n) to[n] = codes[n];
}

/* Pairs of samples, the first even: each pair swapped, code in the high byte. */
static void esp32_pairs(const uint8_t *restrict codes, uint32_t pairs, uint16_t *restrict to) {
    uint32_t i;
    for (i = 0; i < pairs; ++i) {
        to[2 * i] = (uint16_t)(codes[2 * i + 1] << 8);
        to[2 * i + 1] = (uint16_t)(codes[2 * i] << 8);
    }
}

/* Sample `first + n` goes to half-word (first + n) ^ 1, code in the high byte. */
static void esp32_words(const uint8_t *restrict codes, uint32_t first, uint32_t count, uint16_t *restrict line) {
    uint32_t n = 0;
    if (first % 2 == 0) {
        esp32_pairs(codes, count / 2, line + first);
        n = count - count % 2;
    }
    for (; n < count; ++n) line[(first + n) ^ 1u] = (uint16_t)(codes[n] << 8);
}

/* Writes `count` codes, the first being sample `first` of the line, into the
 * line buffer in the given layout. */
static void put_codes(const void *codes, uint32_t code_bytes, uint32_t first, uint32_t count,
                      rastrum_layout layout, void *out) {
    switch (layout) {
    case RASTRUM_LAYOUT_BYTES:
        copy_bytes((const uint8_t *)codes, count, (uint8_t *)out + first);
        break;
    case RASTRUM_LAYOUT_HALFWORDS:
        if (code_bytes == 1)
            widen_bytes((const uint8_t *)codes, count, (uint16_t *)out + first);
        else
            copy_halfwords((const uint16_t *)codes, count, (uint16_t *)out + first);
        break;
    case RASTRUM_LAYOUT_ESP32_I2S:
        esp32_words((const uint8_t *)codes, first, count, (uint16_t *)out);
        break;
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
