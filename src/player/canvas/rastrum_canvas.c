#include "rastrum_canvas.h"

#include <stddef.h>

/* Tables are byte arrays read here a word or a halfword at a time: these
 * types tell the compiler that such reads may alias them. */
#ifdef __GNUC__
typedef uint32_t __attribute__((may_alias)) word_t;
typedef uint16_t __attribute__((may_alias)) half_t;
#else
typedef uint32_t word_t;
typedef uint16_t half_t;
#endif

#define MISALIGNED(p, n) (((uintptr_t)(p)) & ((n)-1u))

/* On a Cortex-M0+ (Thumb-1, little-endian) the hottest loops are written by
 * hand; the C beside each is the same work for every other build.  They are
 * naked functions, so that their registers are their own whatever the
 * build's optimisation and frame pointer. */
#if defined(__thumb__) && defined(__ARM_ARCH_6M__) && !defined(__ARM_BIG_ENDIAN)
#define THUMB1 1
/* A naked function's arguments are read by its assembly alone. */
#define IN_REGISTER __attribute__((unused))

/* Words from `from` up to `end` to `to`: sixteen bytes a load-multiple and
 * a store-multiple, 13 cycles against 20 a word at a time, then the last
 * words one by one. */
__attribute__((naked, noinline)) static void copy_words(const word_t *from IN_REGISTER, const word_t *end IN_REGISTER,
                                                        word_t *to IN_REGISTER) {
    __asm__(
        ".syntax unified\n\t"
        "push {r4, r5, r6, r7}\n\t"
        "subs r1, #16\n\t"
        "cmp r0, r1\n\t"
        "bhi 2f\n"
        "1:\n\t"
        "ldmia r0!, {r4, r5, r6, r7}\n\t"
        "stmia r2!, {r4, r5, r6, r7}\n\t"
        "cmp r0, r1\n\t"
        "bls 1b\n"
        "2:\n\t"
        "adds r1, #16\n\t"
        "cmp r0, r1\n\t"
        "beq 4f\n"
        "3:\n\t"
        "ldmia r0!, {r4}\n\t"
        "stmia r2!, {r4}\n\t"
        "cmp r0, r1\n\t"
        "bne 3b\n"
        "4:\n\t"
        "pop {r4, r5, r6, r7}\n\t"
        "bx lr\n\t");
}
#else
static void copy_words(const word_t *from, const word_t *end, word_t *to) {
    while (from != end) *to++ = *from++;
}
#endif

/* `count` bytes from `from` to `to` that are no whole words: a word at a
 * time where both share their place in a word (a halfword where they share
 * it in a halfword), a Cortex-M0+ taking two cycles a load or store of any
 * width. */
static void copy_in_parts(const uint8_t *from, uint32_t count, uint8_t *to) {
    if (!MISALIGNED((uintptr_t)from ^ (uintptr_t)to, 4u)) {
        uint32_t words;
        for (; count && MISALIGNED(to, 4u); --count) *to++ = *from++;
        words = count / 4u;
        copy_words((const word_t *)(const void *)from, (const word_t *)(const void *)from + words,
                   (word_t *)(void *)to);
        from += 4u * words;
        to += 4u * words;
        count -= 4u * words;
    } else if (!MISALIGNED((uintptr_t)from ^ (uintptr_t)to, 2u)) {
        const half_t *f;
        half_t *t;
        if (count && MISALIGNED(to, 2u)) {
            *to++ = *from++;
            --count;
        }
        f = (const half_t *)(const void *)from;
        t = (half_t *)(void *)to;
        for (; count >= 8u; count -= 8u, f += 4, t += 4) {
            t[0] = f[0];
            t[1] = f[1];
            t[2] = f[2];
            t[3] = f[3];
        }
        for (; count >= 2u; count -= 2u) *t++ = *f++;
        from = (const uint8_t *)f;
        to = (uint8_t *)t;
    }
    for (; count; --count) *to++ = *from++;
}

/* `count` bytes from `from` to `to`: the renderer's spans are whole words
 * where the line buffer is. */
static void copy(const uint8_t *from, uint32_t count, uint8_t *to) {
    if (!MISALIGNED((uintptr_t)from | (uintptr_t)to | count, 4u))
        copy_words((const word_t *)(const void *)from, (const word_t *)(const void *)(from + count),
                   (word_t *)(void *)to);
    else
        copy_in_parts(from, count, to);
}

/* The pixel loops: pixel x of `width` takes the table entry of colour
 * indices[x] at the phase step in the top bits of `phase`, which advances by
 * `step` a pixel.  The table holds [colour][step] entries of `pixel_bytes`. */
typedef struct {
    const uint8_t *indices;
    const uint8_t *table;
    uint32_t phase, step, phase_bits, shift, pixel_bytes;
} pixel_run;

#define ENTRY(run, index, phase) ((((uint32_t)(index) << (run).phase_bits) + ((phase) >> (run).shift)))

/* The loops below are inlined for each common count of phase steps, which
 * then shifts by a constant and frees two of the core's eight registers. */
#ifdef __GNUC__
#define INLINE static inline __attribute__((always_inline))
#else
#define INLINE static inline
#endif

/* Entries of one halfword (a byte a sample, two samples a pixel; or one
 * 16-bit code): one load and one store a pixel. */
INLINE void halfword_pixels(pixel_run run, uint32_t width, half_t *out) {
    const half_t *table = (const half_t *)(const void *)run.table;
    const uint8_t *indices = run.indices, *end = run.indices + (width & ~3u);
    uint32_t phase = run.phase;
    const uint32_t step = run.step;
    while (indices != end) {
        out[0] = table[ENTRY(run, indices[0], phase)];
        phase += step;
        out[1] = table[ENTRY(run, indices[1], phase)];
        phase += step;
        out[2] = table[ENTRY(run, indices[2], phase)];
        phase += step;
        out[3] = table[ENTRY(run, indices[3], phase)];
        phase += step;
        indices += 4;
        out += 4;
    }
    for (end = run.indices + width; indices != end; ++indices, phase += step)
        *out++ = table[ENTRY(run, *indices, phase)];
}

/* Entries of `units` (a constant, 1 to MOST_UNITS once inlined) words or
 * halfwords: that many loads and stores a pixel, no call. */
#define MOST_UNITS 4u
#define UNIT_PIXELS(name, unit_t)                                                              \
    INLINE void name(pixel_run run, uint32_t width, uint32_t units, unit_t *out) {             \
        const unit_t *table = (const unit_t *)(const void *)run.table;                         \
        const uint8_t *indices = run.indices, *end = run.indices + width;                      \
        uint32_t phase = run.phase;                                                            \
        const uint32_t step = run.step;                                                        \
        for (; indices != end; ++indices, phase += step, out += units) {                       \
            const unit_t *entry = table + ENTRY(run, *indices, phase) * units;                 \
            out[0] = entry[0];                                                                 \
            if (units > 1u) out[1] = entry[1];                                                 \
            if (units > 2u) out[2] = entry[2];                                                 \
            if (units > 3u) out[3] = entry[3];                                                 \
        }                                                                                      \
    }
UNIT_PIXELS(word_pixels, word_t)
UNIT_PIXELS(halfwords_pixels, half_t)

#ifdef THUMB1
/* What three_byte_pixels' loop reads, for the loop by hand. */
typedef struct {
    const uint8_t *indices, *end;
    uint32_t phase, step;
    const half_t *halves;
    const uint8_t *thirds;
    word_t *words;
} thumb1_pixel_run;
/* The assembly reads its fields at these offsets: a build where they moved fails here. */
typedef char thumb1_pixel_run_fields_are_words[offsetof(thumb1_pixel_run, end) == 4 &&
                                                       offsetof(thumb1_pixel_run, phase) == 8 &&
                                                       offsetof(thumb1_pixel_run, step) == 12 &&
                                                       offsetof(thumb1_pixel_run, halves) == 16 &&
                                                       offsetof(thumb1_pixel_run, thirds) == 20 &&
                                                       offsetof(thumb1_pixel_run, words) == 24
                                                   ? 1
                                                   : -1];

/* Pixel `k` of the group, its entry (index << 6 | the phase's top six bits)
 * in `half`, then its half and third, the phase (r1) stepped by r8; the
 * indices in r0, the halves in r2, the thirds in r3. */
#define THUMB1_LOOK_UP(k, half, third)          \
    "ldrb " half ", [r0, #" #k "]\n\t"          \
    "lsls " half ", " half ", #6\n\t"           \
    "lsrs " third ", r1, #26\n\t"               \
    "adds " half ", " half ", " third "\n\t"    \
    "add r1, r8\n\t"                            \
    "ldrb " third ", [r3, " half "]\n\t"        \
    "adds " half ", " half ", " half "\n\t"     \
    "ldrh " half ", [r2, " half "]\n\t"

/* three_byte_pixels' loop of four pixels at 64 phase steps, by hand (the
 * compiler's spills to the stack): the indices, the phase, the tables, the
 * line (r4) and three temporaries in the eight low registers, the step and
 * the end in r8 and r9; 68 cycles a group.  It writes the same three words
 * as the C loop.  `run` arrives in r0, its fields at the offsets of
 * thumb1_pixel_run's seven words. */
__attribute__((naked, noinline)) static void thumb1_three_byte_pixels(const thumb1_pixel_run *run IN_REGISTER) {
    __asm__(
        ".syntax unified\n\t"
        "push {r4, r5, r6, r7, lr}\n\t"
        "mov r5, r8\n\t"
        "mov r6, r9\n\t"
        "push {r5, r6}\n\t"
        "ldr r5, [r0, #4]\n\t"
        "mov r9, r5\n\t"
        "ldr r5, [r0, #12]\n\t"
        "mov r8, r5\n\t"
        "ldr r1, [r0, #8]\n\t"
        "ldr r2, [r0, #16]\n\t"
        "ldr r3, [r0, #20]\n\t"
        "ldr r4, [r0, #24]\n\t"
        "ldr r0, [r0, #0]\n"
        "1:\n\t"
        /* Pixel 0: bytes 0-2 of the first word. */
        THUMB1_LOOK_UP(0, "r5", "r6")
        "lsls r6, r6, #16\n\t"
        "orrs r5, r6\n\t"
        "str r5, [r4, #0]\n\t"
        /* Pixel 1: byte 3, stored over the first word's top, and bytes 4-5. */
        THUMB1_LOOK_UP(1, "r5", "r6")
        "strb r5, [r4, #3]\n\t"
        "lsrs r5, r5, #8\n\t"
        "lsls r6, r6, #8\n\t"
        "orrs r5, r6\n\t"
        /* Pixel 2: its half ends the second word, its third begins the third. */
        THUMB1_LOOK_UP(2, "r6", "r7")
        "lsls r6, r6, #16\n\t"
        "orrs r5, r6\n\t"
        "str r5, [r4, #4]\n\t"
        /* Pixel 3: bytes 9-11. */
        THUMB1_LOOK_UP(3, "r5", "r6")
        "lsls r5, r5, #8\n\t"
        "orrs r7, r5\n\t"
        "lsls r6, r6, #24\n\t"
        "orrs r7, r6\n\t"
        "str r7, [r4, #8]\n\t"
        "adds r0, #4\n\t"
        "adds r4, #12\n\t"
        "cmp r0, r9\n\t"
        "bne 1b\n\t"
        "pop {r5, r6}\n\t"
        "mov r8, r5\n\t"
        "mov r9, r6\n\t"
        "pop {r4, r5, r6, r7, pc}\n\t");
}
#endif

/* Entries of three bytes, held as a table of every entry's first two bytes
 * followed by one of every entry's third (`entries` of each): four pixels
 * make three whole words of the line, for the first `grouped` pixels. */
INLINE void three_byte_pixels(pixel_run run, uint32_t width, uint32_t grouped, uint32_t entries, uint8_t *out) {
    const half_t *halves = (const half_t *)(const void *)run.table;
    const uint8_t *thirds = run.table + 2u * entries, *indices = run.indices, *end = run.indices + grouped;
    uint32_t phase = run.phase;
    const uint32_t step = run.step;
    word_t *words = (word_t *)(void *)out;
#ifdef THUMB1
    if (run.phase_bits == 6u && indices != end) {
        const thumb1_pixel_run by_hand = {indices, end, phase, step, halves, thirds, words};
        thumb1_three_byte_pixels(&by_hand);
        phase += grouped * step;
        words += grouped / 4u * 3u;
        indices = end;
    }
#endif
    while (indices != end) {
        uint32_t e0, e1, e2, e3, h1;
        e0 = ENTRY(run, indices[0], phase);
        phase += step;
        e1 = ENTRY(run, indices[1], phase);
        phase += step;
        /* Little-endian words: the line's first byte is the word's lowest. */
        h1 = halves[e1];
        words[0] = halves[e0] | (uint32_t)thirds[e0] << 16 | h1 << 24;
        e2 = ENTRY(run, indices[2], phase);
        phase += step;
        words[1] = h1 >> 8 | (uint32_t)thirds[e1] << 8 | (uint32_t)halves[e2] << 16;
        e3 = ENTRY(run, indices[3], phase);
        phase += step;
        words[2] = thirds[e2] | (uint32_t)halves[e3] << 8 | (uint32_t)thirds[e3] << 24;
        indices += 4;
        words += 3;
    }
    for (out = (uint8_t *)words, end = run.indices + width; indices != end; ++indices, phase += step, out += 3) {
        const uint32_t e = ENTRY(run, *indices, phase);
        out[0] = run.table[2u * e];
        out[1] = run.table[2u * e + 1u];
        out[2] = thirds[e];
    }
}

static void any_pixels(pixel_run run, uint32_t width, uint8_t *out) {
    const uint8_t *indices = run.indices, *end = run.indices + width;
    uint32_t phase = run.phase;
    for (; indices != end; ++indices, phase += run.step, out += run.pixel_bytes)
        copy(run.table + ENTRY(run, *indices, phase) * run.pixel_bytes, run.pixel_bytes, out);
}

static int little_endian(void) {
    const uint16_t one = 1;
    return *(const uint8_t *)&one == 1;
}

#define IN_WORDS(bytes) ((bytes) % 4u == 0u && (bytes) <= 4u * MOST_UNITS)
#define IN_HALFWORDS(bytes) ((bytes) % 2u == 0u && (bytes) <= 2u * MOST_UNITS)

/* Each count of units its own inlined loop, so that its copies unroll. */
#define BY_UNITS(paint, run, width, units, out) \
    switch (units) {                            \
    case 1u: paint(run, width, 1u, out); break; \
    case 2u: paint(run, width, 2u, out); break; \
    case 3u: paint(run, width, 3u, out); break; \
    default: paint(run, width, 4u, out);        \
    }

INLINE void paint_pixels(pixel_run run, uint32_t width, uint32_t entries, uint8_t *out) {
    const uint32_t bytes = run.pixel_bytes;
    if (bytes == 3u) {
        /* Four at a time from a word of the line; one by one elsewhere. */
        three_byte_pixels(run, width, little_endian() && !MISALIGNED(out, 4u) ? width & ~3u : 0u, entries, out);
    } else if (IN_WORDS(bytes) && !MISALIGNED(out, 4u) && !MISALIGNED(run.table, 4u)) {
        word_t *words = (word_t *)(void *)out;
        BY_UNITS(word_pixels, run, width, bytes / 4u, words)
    } else if (bytes == 2u && !MISALIGNED(out, 2u) && !MISALIGNED(run.table, 2u)) {
        halfword_pixels(run, width, (half_t *)(void *)out);
    } else if (IN_HALFWORDS(bytes) && !MISALIGNED(out, 2u) && !MISALIGNED(run.table, 2u)) {
        half_t *halves = (half_t *)(void *)out;
        BY_UNITS(halfwords_pixels, run, width, bytes / 2u, halves)
    } else {
        any_pixels(run, width, out);
    }
}

uint32_t rastrum_canvas_line_bytes(const rastrum_canvas *canvas) {
    return canvas->samples_per_line * canvas->code_bytes;
}

uint32_t rastrum_canvas_template_bytes(const rastrum_canvas *canvas) {
    return (rastrum_canvas_line_bytes(canvas) + 3u) & ~3u;
}

uint32_t rastrum_render_line(const rastrum_canvas *canvas, uint32_t line, const uint8_t *framebuffer, void *out) {
    const uint32_t bytes = canvas->code_bytes;
    const uint32_t steps = 1u << canvas->phase_bits;
    const uint32_t shift = 32u - canvas->phase_bits;
    /* Adding half a step before dropping the low bits takes the nearest step. */
    const uint32_t half_step = 1u << (shift - 1u);
    uint8_t *to = (uint8_t *)out;
    const uint8_t *template;
    uint32_t kind, flags, switched, burst_step, burst_end, picture_begin, picture_end;
    int32_t row;
    if (line >= canvas->lines) return 0;
    kind = line % canvas->sequence_lines;
    flags = canvas->flags_of_line[kind];
    switched = (flags & RASTRUM_CANVAS_SWITCHED) ? 1u : 0u;
    row = canvas->row_of_line[kind];
    template = (const uint8_t *)canvas->templates +
               (uint32_t)canvas->template_of_line[kind] * rastrum_canvas_template_bytes(canvas);
    burst_step = (line * canvas->line_phase_step + canvas->burst_phase + half_step) >> shift;
    burst_end = canvas->burst_first + canvas->burst_samples;
    picture_begin = row >= 0 ? canvas->picture_first : burst_end;
    picture_end = row >= 0 ? canvas->picture_first + canvas->width * canvas->pitch : burst_end;

    copy(template, canvas->burst_first * bytes, to);
    if (flags & RASTRUM_CANVAS_BURST)
        copy((const uint8_t *)canvas->bursts + (switched * steps + burst_step) * canvas->burst_samples * bytes,
             canvas->burst_samples * bytes, to + canvas->burst_first * bytes);
    else
        copy(template + canvas->burst_first * bytes, canvas->burst_samples * bytes, to + canvas->burst_first * bytes);
    copy(template + burst_end * bytes, (picture_begin - burst_end) * bytes, to + burst_end * bytes);
    if (row >= 0) {
        /* Pixels take their phase against the step the burst was drawn at, so
         * that their hue against it errs by at most half a step. */
        const uint32_t entries = canvas->palette_size * steps;
        pixel_run run;
        run.pixel_bytes = canvas->pitch * bytes;
        run.indices = framebuffer + (uint32_t)row * canvas->width;
        run.table = (const uint8_t *)canvas->pixels + switched * canvas->palette_size * steps * run.pixel_bytes;
        run.phase = (burst_step << shift) + canvas->picture_phase + half_step;
        run.step = canvas->pixel_phase_step;
        run.shift = shift;
        /* 64 steps at a board's rate, 4 at four times the subcarrier. */
        switch (run.phase_bits = canvas->phase_bits) {
        case 6u:
            run.phase_bits = 6u;
            run.shift = 26u;
            paint_pixels(run, canvas->width, entries, to + picture_begin * bytes);
            break;
        case 2u:
            run.phase_bits = 2u;
            run.shift = 30u;
            paint_pixels(run, canvas->width, entries, to + picture_begin * bytes);
            break;
        default:
            paint_pixels(run, canvas->width, entries, to + picture_begin * bytes);
        }
    }
    copy(template + picture_end * bytes, (canvas->samples_per_line - picture_end) * bytes, to + picture_end * bytes);
    return canvas->samples_per_line * bytes;
}
