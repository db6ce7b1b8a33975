/* Stand-in for the Pico SDK 1.5's hardware/pll.h: the call the example makes. */
#pragma once
#include "pico/types.h"

typedef struct pll_hw pll_hw_t;
typedef pll_hw_t *PLL;
#define pll_sys ((PLL)0x40028000u)

void pll_init(PLL pll, uint ref_div, uint vco_freq, uint post_div1, uint post_div2);
