/* Stand-in for ESP-IDF 4.4's soc/rtc.h: the audio PLL call the example makes. */
#pragma once
#include <stdbool.h>
#include <stdint.h>

void rtc_clk_apll_enable(bool enable, uint32_t sdm0, uint32_t sdm1, uint32_t sdm2, uint32_t o_div);
