'use strict';
// Runs an RP2040 firmware image on rp2040js with the core, the DMA and the
// PIO stepped together, one system clock at a time, and records the eight
// ladder pins at every PIO clock of state machine 0.
//
// The model (rp2040js alone keeps none of it): the core's instructions take
// the cycles rp2040js counts for them; the DMA makes at most one transfer a
// system cycle, round robin over the channels whose DREQ (or permanent
// TREQ) allows one; a state machine steps once every CLKDIV system cycles
// (integer part; a fraction is refused), waits out its delay cycles, and
// has the TX FIFO depth its FJOIN_TX gives.  A state machine stalled on an
// empty FIFO holds its pins: each such PIO clock is an underrun.  The
// firmware's writes to clocks, PLL, crystal, resets, pads and DMA are
// checked against the rules the emulator cannot show by itself.
//
// TIMED names functions (name=address, comma-separated) whose calls are
// timed: from the cycle the core reaches the function's first instruction
// to the cycle it reaches the return address the call left in LR, the
// function's own instructions and all it calls.
//
// usage: node rp2040_runner.js MODULES_DIR FIRMWARE.bin PLAYED.bin REPORT.json SAMPLES START_CYCLES [TIMED]

const fs = require('fs');
const path = require('path');

const [modulesDir, firmwarePath, playedPath, reportPath, samplesText, startCyclesText, timedText] =
  process.argv.slice(2);
const rp2040js = require(path.join(modulesDir, 'rp2040js'));

const FLASH = 0x10000000;
const XOSC_HZ = 12e6;
const LADDER_PINS = 8;
const PIO0_TXF0 = 0x50200010;
const TREQ_PERMANENT = 0x3f;
const DMA_EN = 1, DMA_BUSY = 1 << 24;
const RESETS_PLL_SYS = 1 << 12;
const PADS_RESET = 0x56; // 4 mA, slow slew, input on, pull-down
const PADS_DRIVE_8MA = 2;

const samplesWanted = Number(samplesText);
const startCycles = Number(startCyclesText);

const mcu = new rp2040js.RP2040();
mcu.logger = new rp2040js.ConsoleLogger(rp2040js.LogLevel.Error, false);
mcu.flash.set(fs.readFileSync(firmwarePath), 0);
mcu.core.VTOR = FLASH;
mcu.core.reset();

const faults = [];
function fault(text) {
  if (!faults.includes(text)) faults.push(text);
}

// --- the firmware's register writes -------------------------------------------------

// Registers as the firmware left them, with the atomic aliases applied
// (+0x1000 xor, +0x2000 set, +0x3000 clear); reset values where they matter.
const shadow = new Map([[0x4000c000, 0x1ffffff], [0x40028004, 0x2d], [0x40008040, 0x100]]);
for (let pin = 0; pin < 30; pin++) shadow.set(0x4001c004 + 4 * pin, PADS_RESET);
const reg = (address) => shadow.get(address) || 0;

const clkSysOnPllSys = () => (reg(0x4000803c) & 1) === 1 && ((reg(0x4000803c) >>> 5) & 7) === 0;
const pllSysInReset = () => (reg(0x4000c000) & RESETS_PLL_SYS) !== 0;
const xoscRunning = () => ((reg(0x40024000) >>> 12) & 0xfff) === 0xfab;
const pll = () => ({
  refdiv: reg(0x40028000) & 0x3f,
  fbdiv: reg(0x40028008) & 0xfff,
  postdiv1: (reg(0x4002800c) >>> 16) & 7,
  postdiv2: (reg(0x4002800c) >>> 12) & 7,
});

function checkPll() {
  const { refdiv, fbdiv, postdiv1, postdiv2 } = pll();
  const vco = refdiv ? (XOSC_HZ / refdiv) * fbdiv : 0;
  if (refdiv === 0 || XOSC_HZ / refdiv < 5e6) fault(`pll_sys reference ${XOSC_HZ / refdiv / 1e6} MHz is below 5 MHz`);
  if (fbdiv < 16 || fbdiv > 320) fault(`pll_sys FBDIV ${fbdiv} is outside 16..320`);
  if (vco < 750e6 || vco > 1600e6) fault(`pll_sys VCO at ${vco / 1e6} MHz is outside 750..1600 MHz`);
  if (postdiv1 < 1 || postdiv2 < 1) fault(`pll_sys post dividers ${postdiv1}, ${postdiv2} are outside 1..7`);
}

// Bytes and half-words reach a peripheral as the whole word, replicated.
function applyWrite(address, value) {
  const base = (address & ~0x3000) >>> 0;
  const old = reg(base);
  switch (address & 0x3000) {
    case 0x1000: shadow.set(base, (old ^ value) >>> 0); break;
    case 0x2000: shadow.set(base, (old | value) >>> 0); break;
    case 0x3000: shadow.set(base, (old & ~value) >>> 0); break;
    default: shadow.set(base, value >>> 0);
  }
  return base;
}

let byDma = false;
let playing = false; // the ladder's state machine has been enabled
let dataChannel = -1; // the channel that writes PIO0's TX FIFO

function firmwareWrote(address, value) {
  const wasOnPll = clkSysOnPllSys();
  const base = applyWrite(address, value);
  if (base === 0x4000c000 && pllSysInReset() && wasOnPll) fault('PLL_SYS was reset while clk_sys ran from pll_sys');
  if (base >= 0x40028000 && base < 0x40028010) {
    if (wasOnPll) fault('pll_sys was reprogrammed while clk_sys ran from it');
    if (base === 0x40028004 && (reg(base) & 0x21) !== 0x21 && !xoscRunning())
      fault('pll_sys was powered up before the crystal oscillator ran');
  }
  if (base === 0x4000803c && clkSysOnPllSys() && !wasOnPll) {
    if (pllSysInReset() || (reg(0x40028004) & 0x29) !== 0) fault('clk_sys moved onto pll_sys while it was reset or powered down');
    else checkPll();
  }
  if (playing && base >= 0x50000000 && base < 0x50000300 && !byDma) {
    const channel = (base - 0x50000000) >> 6;
    const pc = mcu.core.PC >>> 0;
    if (channel === dataChannel && pc >= FLASH && pc < 0x20000000)
      fault('the CPU restarted the DMA from code in flash (XIP) while the frame played');
  }
}

function hookWrites(name, bytes) {
  const original = mcu[name].bind(mcu);
  mcu[name] = (address, value) => {
    original(address, value);
    address >>>= 0;
    if (address >= 0x40000000 && address < 0x60000000 && (address & ~0x3003) !== PIO0_TXF0) {
      const aligned = (address & ~3) >>> 0;
      const word = bytes === 4 ? value : bytes === 2 ? (value & 0xffff) * 0x10001 : (value & 0xff) * 0x1010101;
      if (!byDma) firmwareWrote(aligned, word >>> 0);
      else applyWrite(aligned, word >>> 0);
    }
  };
}
hookWrites('writeUint32', 4);
hookWrites('writeUint16', 2);
hookWrites('writeUint8', 1);

// The core's reads from flash (XIP, any alias) once the frame plays, code
// fetches included: none, for a player whose refill runs from SRAM.
let coreFlashReads = 0;
function hookReads(name) {
  const original = mcu[name].bind(mcu);
  mcu[name] = (address) => {
    if (playing && !byDma && ((address >>> 0) - FLASH) >>> 0 < 0x4000000) coreFlashReads++;
    return original(address);
  };
}
hookReads('readUint32');
hookReads('readUint16');
hookReads('readUint8');

// --- DMA: one transfer a system cycle ---------------------------------------------

const dma = mcu.dma;
for (const channel of dma.channels) channel.scheduleTransfer = () => {};
let nextChannel = 0;
function dmaCycle() {
  const { channels, dreq } = dma;
  for (let k = 0; k < channels.length; k++) {
    const channel = channels[(nextChannel + k) % channels.length];
    const { ctrl } = channel;
    if (!(ctrl & DMA_EN) || !(ctrl & DMA_BUSY) || channel.transCount <= 0) continue;
    if (channel.treq !== TREQ_PERMANENT && !dreq[channel.treq]) continue;
    byDma = true;
    channel.transfer();
    byDma = false;
    nextChannel = (channel.index + 1) % channels.length;
    return;
  }
}

// --- PIO0 state machine 0 on its own clock ------------------------------------------

const pio = mcu.pio[0];
pio.run = () => {};
const sm = pio.machines[0];
sm.writeFIFO = function writeFIFO(value) {
  // Taken by the state machine at its own next clock, not at once.
  if (this.txFIFO.full) {
    fault('the DMA wrote a full TX FIFO');
    return;
  }
  this.txFIFO.push(value);
  this.updateDMATx();
};
const writeSm = sm.writeUint32.bind(sm);
sm.writeUint32 = (offset, value) => {
  writeSm(offset, value);
  const depth = offset === 0x08 && value & (1 << 30) ? 8 : 4;
  if (offset === 0x08 && sm.txFIFO.size !== depth) {
    sm.txFIFO = new rp2040js.FIFO(depth);
    sm.updateDMATx();
  }
};

function startPlaying() {
  playing = true;
  const outBase = sm.outBase;
  if (sm.outCount !== LADDER_PINS) fault(`the state machine drives ${sm.outCount} pins, not ${LADDER_PINS}`);
  if (sm.clockDivFrac) fault(`PIO divider ${sm.clockDivInt} + ${sm.clockDivFrac}/256: a fractional divider jitters`);
  for (let pin = outBase; pin < outBase + LADDER_PINS; pin++) {
    const pad = reg(0x4001c004 + 4 * pin);
    if (((pad >>> 4) & 3) < PADS_DRIVE_8MA || !(pad & 1))
      fault(`GPIO ${pin}'s pad keeps drive ${[2, 4, 8, 12][(pad >>> 4) & 3]} mA${pad & 1 ? '' : ', slow slew'}`);
    if ((reg(0x40014004 + 8 * pin) & 0x1f) !== 6) fault(`GPIO ${pin} is not given to PIO0`);
  }
  dataChannel = dma.channels.findIndex((channel) => channel.writeAddr >>> 0 === PIO0_TXF0);
  if (dataChannel < 0) fault('no DMA channel writes the TX FIFO');
}

const played = new Uint8Array(samplesWanted);
let recorded = 0;
let underruns = 0;
let delayLeft = 0;
let sample = 0;

function ladder() {
  let value = 0;
  const base = sm.outBase;
  for (let bit = 0; bit < LADDER_PINS; bit++) if (mcu.gpio[base + bit].outputValue) value |= 1 << bit;
  return value;
}

function pioClock() {
  if (delayLeft > 0) {
    delayLeft--;
  } else {
    const before = sm.cycles;
    sm.step();
    if (!sm.waiting) {
      delayLeft = Math.max(0, sm.cycles - before - 1);
      sample = ladder();
    } else if (recorded > 0) {
      underruns++;
    }
  }
  if (recorded > 0 || !sm.waiting) played[recorded++] = sample;
}

// --- timed calls ---------------------------------------------------------------------

const timed = (timedText || '').split(',').filter(Boolean).map((pair) => {
  const [name, address] = pair.split('=');
  return { name, entry: (Number(address) & ~1) >>> 0, returnTo: -1, since: 0, calls: 0, most: 0, total: 0 };
});

function watchCalls(pc, cycles) {
  for (const call of timed) {
    if (pc === call.returnTo) {
      const took = cycles - call.since;
      call.calls++;
      call.total += took;
      call.most = Math.max(call.most, took);
      call.returnTo = -1;
    } else if (pc === call.entry && call.returnTo < 0) {
      call.since = cycles;
      call.returnTo = (mcu.core.registers[14] & ~1) >>> 0;
    }
  }
}

// --- lockstep ------------------------------------------------------------------------

let broke = null;
mcu.onBreak = (code) => {
  broke = code;
};

const wallStart = process.hrtime.bigint();
let cycles = 0;
let pioCountdown = 0;
const core = mcu.core;
while (recorded < samplesWanted && broke === null) {
  if (timed.length && !core.waiting) watchCalls(core.PC >>> 0, cycles);
  const spent = core.waiting ? 1 : core.executeInstruction();
  for (let i = 0; i < spent; i++) {
    cycles++;
    dmaCycle();
    if (sm.enabled) {
      if (!playing) startPlaying();
      if (--pioCountdown <= 0) {
        pioCountdown = sm.clockDivInt || 65536;
        pioClock();
        if (recorded >= samplesWanted) break;
      }
    }
  }
  if (!playing && cycles > startCycles) break;
}
const wallSeconds = Number(process.hrtime.bigint() - wallStart) / 1e9;

// --- the clocks as the registers set them ---------------------------------------------

function sysHz() {
  if (clkSysOnPllSys()) {
    const { refdiv, fbdiv, postdiv1, postdiv2 } = pll();
    const divider = (reg(0x40008040) >>> 8) || 1;
    return refdiv && postdiv1 && postdiv2 ? (XOSC_HZ / refdiv) * fbdiv / (postdiv1 * postdiv2) / divider : 0;
  }
  return (reg(0x40008030) & 3) === 2 ? XOSC_HZ : 0; // the ring oscillator has no stated rate
}

const sys = sysHz();
fs.writeFileSync(playedPath, played.subarray(0, recorded));
fs.writeFileSync(reportPath, JSON.stringify({
  started: playing,
  stopped_at: broke === null ? null : `breakpoint ${broke} at 0x${(core.PC >>> 0).toString(16)}`,
  cycles,
  sys_hz: sys,
  pio_divider: sm.clockDivInt + sm.clockDivFrac / 256,
  rate_hz: sys / (sm.clockDivInt + sm.clockDivFrac / 256),
  fifo_depth: sm.txFIFO.size,
  samples: recorded,
  underruns,
  core_flash_reads: coreFlashReads,
  faults,
  emulated_seconds: sys ? cycles / sys : 0,
  wall_seconds: wallSeconds,
  timed: Object.fromEntries(timed.map(({ name, calls, most, total }) => [name, { calls, most, total }])),
}));
