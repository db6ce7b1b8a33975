/* RP2040: a whole frame played from flash by DMA into a PIO state machine
 * that puts each byte on GPIO 0-7 (an 8-bit resistor ladder), at the system
 * clock and PIO divider the tool chose.  DMA reads flash through XIP; when the
 * frame ends, the interrupt points the channel back at its start.
 *
 *   rastrum encode --target rp2040 -o frame.h picture.png
 *
 * Built with the Pico SDK 1.5. */
#include <stdbool.h>
#include <stdint.h>

#include "hardware/clocks.h"
#include "hardware/dma.h"
#include "hardware/irq.h"
#include "hardware/pio.h"
#include "hardware/pll.h"

#include "frame.h"

#define FIRST_PIN 0u
#define LADDER_BITS 8u

/* `out pins, 8`, wrapping onto itself; autopull refills the output register
 * from the FIFO every 32 bits, so one word plays four samples, low byte first. */
static const uint16_t ladder_instructions[] = {0x6008};
static const struct pio_program ladder_program = {ladder_instructions, 1, -1};

static uint frame_channel;

static void restart_frame(void) {
    dma_channel_acknowledge_irq0(frame_channel);
    dma_channel_set_read_addr(frame_channel, frame_data, true);
}

static void set_clocks(void) {
    const uint32_t vco_hz = 12000000u / FRAME_DATA_PLL_REFDIV * FRAME_DATA_PLL_FBDIV;
    pll_init(pll_sys, FRAME_DATA_PLL_REFDIV, vco_hz, FRAME_DATA_PLL_POSTDIV1, FRAME_DATA_PLL_POSTDIV2);
    clock_configure(clk_sys, CLOCKS_CLK_SYS_CTRL_SRC_VALUE_CLKSRC_CLK_SYS_AUX,
                    CLOCKS_CLK_SYS_CTRL_AUXSRC_VALUE_CLKSRC_PLL_SYS, FRAME_DATA_SYS_CLOCK_HZ, FRAME_DATA_SYS_CLOCK_HZ);
}

static uint start_ladder(PIO pio) {
    const uint offset = pio_add_program(pio, &ladder_program);
    const uint sm = (uint)pio_claim_unused_sm(pio, true);
    pio_sm_config config = pio_get_default_sm_config();
    uint pin;
    sm_config_set_wrap(&config, offset, offset);
    sm_config_set_out_pins(&config, FIRST_PIN, LADDER_BITS);
    sm_config_set_out_shift(&config, true, true, 32);
    sm_config_set_fifo_join(&config, PIO_FIFO_JOIN_TX);
    sm_config_set_clkdiv_int_frac(&config, FRAME_DATA_PIO_CLKDIV_INT, FRAME_DATA_PIO_CLKDIV_FRAC);
    for (pin = FIRST_PIN; pin < FIRST_PIN + LADDER_BITS; ++pin) pio_gpio_init(pio, pin);
    pio_sm_set_consecutive_pindirs(pio, sm, FIRST_PIN, LADDER_BITS, true);
    pio_sm_init(pio, sm, offset, &config);
    pio_sm_set_enabled(pio, sm, true);
    return sm;
}

int main(void) {
    PIO pio = pio0;
    uint sm;
    dma_channel_config config;
    set_clocks();
    sm = start_ladder(pio);
    frame_channel = (uint)dma_claim_unused_channel(true);
    config = dma_channel_get_default_config(frame_channel);
    channel_config_set_transfer_data_size(&config, DMA_SIZE_32);
    channel_config_set_read_increment(&config, true);
    channel_config_set_write_increment(&config, false);
    channel_config_set_dreq(&config, pio_get_dreq(pio, sm, true));
    dma_channel_configure(frame_channel, &config, &pio->txf[sm], frame_data, FRAME_DATA_BYTES / 4, false);
    dma_channel_set_irq0_enabled(frame_channel, true);
    irq_set_exclusive_handler(DMA_IRQ_0, restart_frame);
    irq_set_enabled(DMA_IRQ_0, true);
    dma_channel_start(frame_channel);
    for (;;) __asm__ volatile("wfi");
}
