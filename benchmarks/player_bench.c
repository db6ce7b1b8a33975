/* Expanding every line of a line-table frame with the player core, against
 * one memcpy of the whole frame in the same layout, in one process.  Prints
 * the median of interleaved runs and their ratio. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "full.h"
#include "rastrum_player.h"
#include "table.h"

#define RUNS 41

static uint32_t line_buffer[(FRAME_LINE_BYTES + 3) / 4];
static volatile uint32_t sink;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(void) {
    static double played[RUNS], copied[RUNS], ratio[RUNS];
    unsigned char *copy = malloc(sizeof full);
    int run;
    uint32_t k;
    if (copy == NULL) return 1;
    for (run = 0; run < RUNS; ++run) {
        double start = now();
        for (k = 0; k < frame.lines; ++k) {
            rastrum_play_line(&frame, k, FRAME_LAYOUT, line_buffer);
            sink += line_buffer[k % (sizeof line_buffer / 4)];
        }
        played[run] = now() - start;
        start = now();
        memcpy(copy, full, sizeof full);
        sink += copy[run];
        copied[run] = now() - start;
        ratio[run] = played[run] / copied[run];
    }
    qsort(played, RUNS, sizeof(double), by_value);
    qsort(copied, RUNS, sizeof(double), by_value);
    qsort(ratio, RUNS, sizeof(double), by_value);
    printf("%.1f %.1f %.2f\n", played[RUNS / 2] * 1e6, copied[RUNS / 2] * 1e6, ratio[RUNS / 2]);
    free(copy);
    return 0;
}
