#include "rastrum_rp2040.h"

#include "rp2040_line_ring.h"
#include "rp2040_registers.h"

/* Channels: DATA feeds the PIO's TX FIFO; NEXT writes DATA's read address
 * (through the trigger alias) when DATA ends; CLEAR zeroes the queue slot
 * NEXT has just read, so that a slot the CPU has not refilled stops DATA
 * instead of replaying an old line. */
enum { DATA_CHANNEL = 0, NEXT_CHANNEL = 1, CLEAR_CHANNEL = 2 };

/* The program, one instruction wrapping onto itself:
 *     .wrap_target
 *     out pins, 8        ; 0x6008: eight bits of the OSR onto the ladder
 *     .wrap
 * Autopull refills the OSR from the TX FIFO every 32 bits, so each word
 * plays four samples, one a PIO clock. */
static const uint16_t ladder_program[] = {0x6008u};
/* Run once through SM0_INSTR before the program starts:
 *     mov osr, ~null     ; 0xa0eb: all ones into the OSR
 *     out pindirs, 8     ; 0x6088: the eight ladder pins become outputs */
#define PIO_MOV_OSR_NOT_NULL 0xa0ebu
#define PIO_OUT_PINDIRS_8 0x6088u

static void unreset(uint32_t blocks) {
    RP2040_SET(RESETS_RESET) = blocks;
    RP2040_CLEAR(RESETS_RESET) = blocks;
    while ((RP2040_REG(RESETS_RESET_DONE) & blocks) != blocks) {
    }
}

static void start_crystal(void) {
    RP2040_REG(XOSC_STARTUP) = XOSC_STARTUP_DELAY;
    RP2040_REG(XOSC_CTRL) = XOSC_CTRL_ENABLE | XOSC_CTRL_1_15MHZ;
    while (!(RP2040_REG(XOSC_STATUS) & XOSC_STATUS_STABLE)) {
    }
    RP2040_REG(CLOCKS_CLK_REF_CTRL) = CLK_REF_SRC_XOSC;
    while (RP2040_REG(CLOCKS_CLK_REF_SELECTED) != 1u << CLK_REF_SRC_XOSC) {
    }
}

/* clk_sys's SRC mux is the glitch-free one: moving it to clk_ref lets the
 * aux mux and the PLL behind it change while the CPU keeps a clock. */
static void clk_sys_to_ref(void) {
#ifdef RASTRUM_PLANT_PLL_UNDER_CLOCK
    /* Left on pll_sys (aux source 0), as the SDK's start-up leaves it. */
    RP2040_SET(CLOCKS_CLK_SYS_CTRL) = CLK_SYS_SRC_AUX;
    while (RP2040_REG(CLOCKS_CLK_SYS_SELECTED) != 1u << CLK_SYS_SRC_AUX) {
    }
#else
    RP2040_CLEAR(CLOCKS_CLK_SYS_CTRL) = CLK_SYS_SRC_AUX;
    while (RP2040_REG(CLOCKS_CLK_SYS_SELECTED) != 1u) {
    }
#endif
}

static void clk_sys_to_pll_sys(void) {
    RP2040_REG(CLOCKS_CLK_SYS_DIV) = 1u << CLK_DIV_INT_LSB; /* undivided, set while still slow */
    RP2040_CLEAR(CLOCKS_CLK_SYS_CTRL) = CLK_SYS_AUXSRC_BITS; /* aux: pll_sys */
    RP2040_SET(CLOCKS_CLK_SYS_CTRL) = CLK_SYS_SRC_AUX;
    while (RP2040_REG(CLOCKS_CLK_SYS_SELECTED) != 1u << CLK_SYS_SRC_AUX) {
    }
}

static void program_pll_sys(const rastrum_rp2040_clocks *clocks) {
    uint32_t refdiv = clocks->refdiv, fbdiv = clocks->fbdiv;
#ifdef RASTRUM_PLANT_VCO_TOO_FAST
    refdiv = 1u;
    fbdiv = 320u; /* 3.84 GHz */
#endif
    unreset(RESETS_PLL_SYS);
    RP2040_REG(PLL_SYS_CS) = refdiv;
    RP2040_REG(PLL_SYS_FBDIV_INT) = fbdiv;
    RP2040_CLEAR(PLL_SYS_PWR) = PLL_PWR_PD | PLL_PWR_VCOPD;
    while (!(RP2040_REG(PLL_SYS_CS) & PLL_CS_LOCK)) {
    }
    RP2040_REG(PLL_SYS_PRIM) = clocks->postdiv1 << PLL_PRIM_POSTDIV1_LSB | clocks->postdiv2 << PLL_PRIM_POSTDIV2_LSB;
    RP2040_CLEAR(PLL_SYS_PWR) = PLL_PWR_POSTDIVPD;
}

void rastrum_rp2040_set_clocks(const rastrum_rp2040_clocks *clocks) {
#ifndef RASTRUM_PLANT_XOSC_AFTER_PLL
    start_crystal();
#endif
    clk_sys_to_ref();
    program_pll_sys(clocks);
#ifdef RASTRUM_PLANT_XOSC_AFTER_PLL
    start_crystal();
#endif
    clk_sys_to_pll_sys();
}

/* 12 mA and a fast edge: the ladder's pins drive a few hundred ohms each
 * and their edges must settle well within one sample. */
static void ladder_pins(void) {
    uint32_t pin;
    for (pin = RASTRUM_RP2040_FIRST_PIN; pin < RASTRUM_RP2040_FIRST_PIN + RASTRUM_RP2040_LADDER_PINS; ++pin) {
#ifndef RASTRUM_PLANT_DEFAULT_PADS
        RP2040_REG(PADS_BANK0_GPIO(pin)) = PADS_DRIVE_12MA << PADS_DRIVE_LSB | PADS_SLEWFAST;
#endif
        RP2040_REG(IO_BANK0_GPIO_CTRL(pin)) = GPIO_FUNC_PIO0;
    }
}

/* Loads the program into SM0, pins and all, leaving it stopped; autopull
 * takes a new FIFO entry every `transfer_bytes` samples (the DMA's
 * transfers: the bus repeats a narrow write across the word, and the low
 * byte goes first). */
static void load_ladder(const rastrum_rp2040_clocks *clocks, uint32_t transfer_bytes) {
    uint32_t shift = PIO_SHIFTCTRL_AUTOPULL | PIO_SHIFTCTRL_FJOIN_TX |
                     (8u * transfer_bytes % 32u) << PIO_SHIFTCTRL_PULL_THRESH_LSB; /* 0: 32 bits */
#ifndef RASTRUM_PLANT_SHIFT_LEFT
    shift |= PIO_SHIFTCTRL_OUT_SHIFTDIR_RIGHT; /* low byte first */
#endif
    RP2040_REG(PIO0_CTRL) = 0;
    RP2040_REG(PIO0_INSTR_MEM(0)) = ladder_program[0];
    RP2040_REG(PIO0_SM0_CLKDIV) = clocks->pio_clkdiv_int << PIO_CLKDIV_INT_LSB |
                                  clocks->pio_clkdiv_frac << PIO_CLKDIV_FRAC_LSB;
    RP2040_REG(PIO0_SM0_EXECCTRL) = 0u << PIO_EXECCTRL_WRAP_TOP_LSB | 0u << PIO_EXECCTRL_WRAP_BOTTOM_LSB;
    RP2040_REG(PIO0_SM0_SHIFTCTRL) = shift;
    RP2040_REG(PIO0_SM0_PINCTRL) = RASTRUM_RP2040_LADDER_PINS << PIO_PINCTRL_OUT_COUNT_LSB |
                                   RASTRUM_RP2040_FIRST_PIN << PIO_PINCTRL_OUT_BASE_LSB;
    RP2040_REG(PIO0_SM0_INSTR) = PIO_MOV_OSR_NOT_NULL;
    RP2040_REG(PIO0_SM0_INSTR) = PIO_OUT_PINDIRS_8;
    /* Empty OSR and shift counter, the program at its first instruction. */
    RP2040_REG(PIO0_CTRL) = PIO_CTRL_SM0_RESTART | PIO_CTRL_SM0_CLKDIV_RESTART;
    RP2040_REG(PIO0_SM0_INSTR) = 0x0000u; /* jmp 0 */
}

static void start_ladder(void) {
    RP2040_REG(PIO0_CTRL) = PIO_CTRL_SM0_ENABLE;
}

static void prepare(const rastrum_rp2040_clocks *clocks, uint32_t transfer_bytes) {
    rastrum_rp2040_set_clocks(clocks);
    unreset(RESETS_IO_BANK0 | RESETS_PADS_BANK0 | RESETS_PIO0 | RESETS_DMA);
    ladder_pins();
    load_ladder(clocks, transfer_bytes);
}

/* DMA_SIZE_8, _16 or _32 for transfers of 1, 2 or 4 bytes. */
static uint32_t data_channel_ctrl(uint32_t transfer_bytes) {
    uint32_t size = transfer_bytes / 2u;
#ifdef RASTRUM_PLANT_DMA_HALFWORDS
    if (size == DMA_SIZE_32) size = DMA_SIZE_16;
#endif
    return DMA_CTRL_EN | size << DMA_CTRL_DATA_SIZE_LSB | DMA_CTRL_INCR_READ |
           NEXT_CHANNEL << DMA_CTRL_CHAIN_TO_LSB | DMA_TREQ_PIO0_TX0 << DMA_CTRL_TREQ_SEL_LSB | DMA_CTRL_IRQ_QUIET;
}

/* One word from `from` into `to` each time the channel is triggered. */
static void control_channel(uint32_t channel, uint32_t chain_to, uint32_t extra_ctrl, const volatile void *from,
                            volatile void *to) {
    RP2040_REG(DMA_CH_READ_ADDR(channel)) = (uint32_t)(uintptr_t)from;
    RP2040_REG(DMA_CH_WRITE_ADDR(channel)) = (uint32_t)(uintptr_t)to;
    RP2040_REG(DMA_CH_TRANS_COUNT(channel)) = 1u;
    RP2040_REG(DMA_CH_AL1_CTRL(channel)) = DMA_CTRL_EN | DMA_SIZE_32 << DMA_CTRL_DATA_SIZE_LSB |
                                           chain_to << DMA_CTRL_CHAIN_TO_LSB |
                                           DMA_TREQ_PERMANENT << DMA_CTRL_TREQ_SEL_LSB | DMA_CTRL_IRQ_QUIET |
                                           extra_ctrl;
}

static void data_channel(uint32_t transfers_a_run, uint32_t transfer_bytes) {
    RP2040_REG(DMA_CH_WRITE_ADDR(DATA_CHANNEL)) = PIO0_TXF0;
    RP2040_REG(DMA_CH_TRANS_COUNT(DATA_CHANNEL)) = transfers_a_run;
    RP2040_REG(DMA_CH_AL1_CTRL(DATA_CHANNEL)) = data_channel_ctrl(transfer_bytes);
}

/* Read by NEXT_CHANNEL at every end of the frame. */
static const uint32_t *volatile frame_start;

void rastrum_rp2040_play_frame(const rastrum_rp2040_clocks *clocks, const uint32_t *words, uint32_t count) {
    prepare(clocks, 4u);
    frame_start = words;
    data_channel(count, 4u);
#ifdef RASTRUM_PLANT_RESTART_BY_CPU
    RP2040_REG(DMA_CH_AL1_CTRL(DATA_CHANNEL)) = data_channel_ctrl(4u) & ~(0xfu << DMA_CTRL_CHAIN_TO_LSB);
    RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)) = (uint32_t)(uintptr_t)words;
    start_ladder();
    for (;;) {
        while (RP2040_REG(DMA_CH_AL1_CTRL(DATA_CHANNEL)) & DMA_CTRL_BUSY) {
        }
        RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)) = (uint32_t)(uintptr_t)words;
    }
#else
    control_channel(NEXT_CHANNEL, NEXT_CHANNEL, 0, &frame_start,
                    &RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)));
    /* Fills the FIFO before the first sample, then keeps it full. */
    RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)) = (uint32_t)(uintptr_t)words;
    start_ladder();
    for (;;) __asm__ volatile("wfi");
#endif
}

/* --- line by line: a ring of SRAM line buffers ------------------------------ */

/* The line buffers, a line each, and what refills them. */
static struct {
    line_filler *fill;
    uint32_t lines; /* in the loop */
    uint32_t line_bytes;
    uint32_t buffer_bytes; /* a line padded to whole words: every buffer starts on one */
    uint32_t pio_clkdiv;
    uint8_t *buffers;
} ring;

/* NEXT_CHANNEL's ring of buffer addresses; 0 marks a slot not yet refilled.
 * Aligned to its size for the DMA's address ring. */
static volatile uint32_t queue[RASTRUM_RP2040_LINE_BUFFERS] __attribute__((aligned(4 * RASTRUM_RP2040_LINE_BUFFERS)));
/* In SRAM too: CLEAR reads it at every line. */
static volatile uint32_t zero_word;

#define RING_BITS 4u /* log2 of sizeof queue */
_Static_assert(sizeof queue == 1u << RING_BITS, "the queue is the DMA ring's size");

uint8_t *rastrum_rp2040_free_sram(void) {
    return (uint8_t *)(((uintptr_t)__end__ + 3u) & ~(uintptr_t)3u);
}

/* The widest DMA transfer that divides a line: each line then plays from
 * its own word-aligned buffer, where the refill writes it fastest. */
static uint32_t transfer_bytes(uint32_t line_bytes) {
    return line_bytes % 4u == 0 ? 4u : line_bytes % 2u == 0 ? 2u : 1u;
}

static uint32_t buffer_bytes(uint32_t line_bytes) {
    return (line_bytes + 3u) & ~3u;
}

uint32_t rastrum_rp2040_ring_bytes(uint32_t line_bytes) {
    return RASTRUM_RP2040_LINE_BUFFERS * buffer_bytes(line_bytes);
}

/* Writes loop line `line` into the slot's buffer; returns the line after it. */
IN_SRAM static uint32_t refill(uint32_t slot, uint32_t line) {
    ring.fill(line, ring.buffers + slot * ring.buffer_bytes);
#ifdef RASTRUM_PLANT_SLOW_REFILL
    {
        /* A few system clocks a loop: more than twice the time the line plays. */
        uint32_t k;
        for (k = 0; k < ring.line_bytes * ring.pio_clkdiv / 2u; ++k) __asm__ volatile("nop");
    }
#endif
    return line + 1u == ring.lines ? 0u : line + 1u;
}

IN_SRAM static int playing(uint32_t slot) {
    const uint32_t start = (uint32_t)(uintptr_t)(ring.buffers + slot * ring.buffer_bytes);
    return RP2040_REG(DMA_CH_READ_ADDR(DATA_CHANNEL)) - start < ring.line_bytes;
}

IN_SRAM static void play_for_ever(uint32_t line) {
    uint32_t slot = 0;
    for (;;) {
        const uint32_t buffer = (uint32_t)(uintptr_t)(ring.buffers + slot * ring.buffer_bytes);
        while (playing(slot)) {
        }
        line = refill(slot, line);
        queue[slot] = buffer;
        /* NEXT found this slot empty and stopped DATA (a null trigger leaves
         * its read address 0): start it here; NEXT already points past. */
        if (RP2040_REG(DMA_CH_READ_ADDR(DATA_CHANNEL)) == 0 &&
            !(RP2040_REG(DMA_CH_AL1_CTRL(DATA_CHANNEL)) & DMA_CTRL_BUSY)) {
            queue[slot] = 0;
            RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)) = buffer;
        }
        if (++slot == RASTRUM_RP2040_LINE_BUFFERS) slot = 0;
    }
}

/* In SRAM too: it starts the ladder and then the loop. */
IN_SRAM void rastrum_rp2040_play_lines(const rastrum_rp2040_clocks *clocks, uint8_t *buffers, uint32_t line_bytes,
                                       uint32_t lines, line_filler *fill) {
    uint32_t slot, line = 0;
    ring.fill = fill;
    ring.lines = lines;
    ring.line_bytes = line_bytes;
    ring.buffer_bytes = buffer_bytes(line_bytes);
    ring.pio_clkdiv = clocks->pio_clkdiv_int;
    ring.buffers = buffers;
    prepare(clocks, transfer_bytes(line_bytes));
    for (slot = 0; slot < RASTRUM_RP2040_LINE_BUFFERS; ++slot) {
        line = refill(slot, line);
        queue[slot] = (uint32_t)(uintptr_t)(ring.buffers + slot * ring.buffer_bytes);
    }
    data_channel(line_bytes / transfer_bytes(line_bytes), transfer_bytes(line_bytes));
    /* NEXT reads the ring of slots; CLEAR, a step behind, zeroes each one read. */
    control_channel(CLEAR_CHANNEL, CLEAR_CHANNEL, DMA_CTRL_INCR_WRITE | DMA_CTRL_RING_SEL_WRITE |
                                                      RING_BITS << DMA_CTRL_RING_SIZE_LSB,
                    &zero_word, &queue[1]);
    control_channel(NEXT_CHANNEL, CLEAR_CHANNEL, DMA_CTRL_INCR_READ | RING_BITS << DMA_CTRL_RING_SIZE_LSB, &queue[1],
                    &RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)));
    queue[0] = 0;
    RP2040_REG(DMA_CH_AL3_READ_ADDR_TRIG(DATA_CHANNEL)) = (uint32_t)(uintptr_t)ring.buffers;
    start_ladder();
    play_for_ever(line);
}

/* --- line tables ---------------------------------------------------------- */

/* The table with its arrays copied into SRAM. */
static rastrum_line_table table_in_sram;

static uint8_t *copy_into(uint8_t *to, const void *from, uint32_t bytes) {
    const uint8_t *f = from;
    uint32_t n;
    for (n = 0; n < bytes; ++n) to[n] = f[n];
    return to + ((bytes + 3u) & ~3u);
}

static uint32_t distinct(const uint16_t *index, uint32_t lines) {
    uint32_t k, most = 0;
    for (k = 0; k < lines; ++k)
        if (index[k] > most) most = index[k];
    return most + 1u;
}

/* Copies the table's arrays into free SRAM and returns where the line
 * buffers go; 0 when the arrays and the buffers do not fit. */
static uint8_t *copy_table(const rastrum_line_table *table) {
    const uint32_t lines = table->lines, split = table->split, code_bytes = table->code_bytes;
    const uint32_t line_bytes = table->samples_per_line * code_bytes;
    const uint32_t heads = split ? distinct(table->head_of_line, lines) * split * code_bytes : 0;
    const uint32_t tails = distinct(table->tail_of_line, lines) * (table->samples_per_line - split) * code_bytes;
    uint8_t *at = rastrum_rp2040_free_sram();
    const uint32_t needed = ((heads + 3u) & ~3u) + ((tails + 3u) & ~3u) + 2u * ((2u * lines + 3u) & ~3u) +
                            rastrum_rp2040_ring_bytes(line_bytes);
    if (needed > (uint32_t)(__StackLimit - at)) return 0;
    table_in_sram = *table;
    table_in_sram.heads = at;
    at = copy_into(at, table->heads, heads);
    table_in_sram.tails = at;
    at = copy_into(at, table->tails, tails);
    table_in_sram.head_of_line = (const uint16_t *)at;
    at = copy_into(at, table->head_of_line, 2u * lines);
    table_in_sram.tail_of_line = (const uint16_t *)at;
    return copy_into(at, table->tail_of_line, 2u * lines);
}

IN_SRAM static void table_line(uint32_t line, uint8_t *out) {
    rastrum_play_line(&table_in_sram, line, RASTRUM_LAYOUT_BYTES, out);
}

void rastrum_rp2040_play_line_table(const rastrum_rp2040_clocks *clocks, const rastrum_line_table *table) {
    uint8_t *buffers = copy_table(table);
    if (buffers)
        rastrum_rp2040_play_lines(clocks, buffers, table->samples_per_line * table->code_bytes, table->lines,
                                  table_line);
}
