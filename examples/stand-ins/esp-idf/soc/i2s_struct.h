/* Stand-in for ESP-IDF 4.4's soc/i2s_struct.h: only the two registers the
 * example writes, with their fields as the reference manual places them
 * (I2S_CLKM_CONF_REG, I2S_SAMPLE_RATE_CONF_REG); the real struct holds every
 * register at its offset. */
#pragma once
#include <stdint.h>

typedef volatile struct {
    union {
        struct {
            uint32_t clkm_div_num : 8;
            uint32_t clkm_div_b : 6;
            uint32_t clkm_div_a : 6;
            uint32_t clk_en : 1;
            uint32_t clka_en : 1;
            uint32_t reserved22 : 10;
        };
        uint32_t val;
    } clkm_conf;
    union {
        struct {
            uint32_t tx_bck_div_num : 6;
            uint32_t rx_bck_div_num : 6;
            uint32_t tx_bits_mod : 6;
            uint32_t rx_bits_mod : 6;
            uint32_t reserved24 : 8;
        };
        uint32_t val;
    } sample_rate_conf;
} i2s_dev_t;

extern i2s_dev_t I2S0;
