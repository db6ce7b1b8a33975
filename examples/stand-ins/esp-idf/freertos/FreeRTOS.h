/* Stand-in for ESP-IDF 4.4's FreeRTOS.h: only what the example uses, from the
 * documented declarations, so that the example compiles here. */
#pragma once
#include <stdint.h>

typedef uint32_t TickType_t;
#define portMAX_DELAY ((TickType_t)0xffffffffUL)
