// The console's register map, and the sizes and clocks the whole machine shares: every chip
// register by its documented name at its base address, the player/missile areas, the
// picture and the two clocks. Chip code switches on a register's index within its page
// (gtia_index, antic_index, pokey_index); renderers and the monitor read the register
// shadows in the image at these addresses.
#pragma once
#include <cstdint>

// ---- Clocks and frame timing -------------------------------------------------------------
inline constexpr int32_t CPU_CLOCK_HZ = 1789773;     // the processor and the beam
inline constexpr uint32_t POKEY_CLOCK_HZ = 1787520;  // the sound model's chip clock
inline constexpr int CYCLES_PER_LINE = 114;
inline constexpr int LINES_PER_FRAME = 262;
inline constexpr int CYCLES_PER_FRAME = CYCLES_PER_LINE * LINES_PER_FRAME;  // 29,868

// ---- The picture -------------------------------------------------------------------------
// The renderers draw 384 x 300; the console's screen is the top 240 rows, of which a
// window shows the left 320 columns.
inline constexpr int PICTURE_WIDTH = 384;
inline constexpr int PICTURE_HEIGHT = 300;
inline constexpr int SCREEN_ROWS = 240;
inline constexpr int SCREEN_COLUMNS = 320;

// ---- Memory map --------------------------------------------------------------------------
inline constexpr uint16_t CART_BASE = 0x4000;
inline constexpr uint16_t GTIA_BASE = 0xC000;   // 32 registers, repeated across $C000-$C0FF
inline constexpr uint16_t ANTIC_BASE = 0xD400;  // 16 registers, repeated across $D400-$D4FF
inline constexpr uint16_t POKEY_BASE = 0xE800;  // 16 registers, repeated across $E800-$E8FF
inline constexpr uint16_t BIOS_BASE = 0xF800;

constexpr uint8_t gtia_index(uint16_t address) { return address & 0x1F; }
constexpr uint8_t antic_index(uint16_t address) { return address & 0x0F; }
constexpr uint8_t pokey_index(uint16_t address) { return address & 0x0F; }

// ---- GTIA: writes ------------------------------------------------------------------------
inline constexpr uint16_t HPOSP0 = 0xC000;  // HPOSP0-3 $C000-$C003
inline constexpr uint16_t HPOSM0 = 0xC004;  // HPOSM0-3 $C004-$C007
inline constexpr uint16_t SIZEP0 = 0xC008;  // SIZEP0-3 $C008-$C00B
inline constexpr uint16_t SIZEM = 0xC00C;
inline constexpr uint16_t GRAFP0 = 0xC00D;  // GRAFP0-3 $C00D-$C010
inline constexpr uint16_t GRAFM = 0xC011;
inline constexpr uint16_t COLPM0 = 0xC012;  // COLPM0-3 $C012-$C015
inline constexpr uint16_t COLPF0 = 0xC016;
inline constexpr uint16_t COLPF1 = 0xC017;
inline constexpr uint16_t COLPF2 = 0xC018;
inline constexpr uint16_t COLPF3 = 0xC019;
inline constexpr uint16_t COLBK = 0xC01A;
inline constexpr uint16_t PRIOR = 0xC01B;
inline constexpr uint16_t VDELAY = 0xC01C;
inline constexpr uint16_t GRACTL = 0xC01D;
inline constexpr uint16_t HITCLR = 0xC01E;
inline constexpr uint16_t CONSOL = 0xC01F;  // read and write
// ---- GTIA: reads -------------------------------------------------------------------------
inline constexpr uint16_t M0PF = 0xC000;  // M0PF-M3PF $C000-$C003
inline constexpr uint16_t P0PF = 0xC004;  // P0PF-P3PF $C004-$C007
inline constexpr uint16_t M0PL = 0xC008;  // M0PL-M3PL $C008-$C00B
inline constexpr uint16_t P0PL = 0xC00C;  // P0PL-P3PL $C00C-$C00F
inline constexpr uint16_t TRIG0 = 0xC010;  // TRIG0-3 $C010-$C013
inline constexpr uint16_t TRIG1 = 0xC011;
inline constexpr uint16_t TRIG2 = 0xC012;
inline constexpr uint16_t TRIG3 = 0xC013;

// ---- ANTIC -------------------------------------------------------------------------------
inline constexpr uint16_t DMACTL = 0xD400;
inline constexpr uint16_t CHACTL = 0xD401;
inline constexpr uint16_t DLISTL = 0xD402;
inline constexpr uint16_t DLISTH = 0xD403;
inline constexpr uint16_t HSCROL = 0xD404;
inline constexpr uint16_t VSCROL = 0xD405;
inline constexpr uint16_t ANTIC_UNUSED6 = 0xD406;
inline constexpr uint16_t PMBASE = 0xD407;
inline constexpr uint16_t ANTIC_UNUSED8 = 0xD408;
inline constexpr uint16_t CHBASE = 0xD409;
inline constexpr uint16_t WSYNC = 0xD40A;
inline constexpr uint16_t VCOUNT = 0xD40B;
inline constexpr uint16_t PENH = 0xD40C;
inline constexpr uint16_t PENV = 0xD40D;
inline constexpr uint16_t NMIEN = 0xD40E;
inline constexpr uint16_t NMIST = 0xD40F;  // read
inline constexpr uint16_t NMIRES = 0xD40F;  // write

// ---- POKEY: writes -----------------------------------------------------------------------
inline constexpr uint16_t AUDF1 = 0xE800;  // AUDF1, AUDC1 ... AUDF4, AUDC4 at $E800-$E807
inline constexpr uint16_t AUDC1 = 0xE801;
inline constexpr uint16_t AUDCTL = 0xE808;
inline constexpr uint16_t STIMER = 0xE809;
inline constexpr uint16_t SKRES = 0xE80A;
inline constexpr uint16_t POTGO = 0xE80B;
inline constexpr uint16_t POKEY_UNUSED_C = 0xE80C;
inline constexpr uint16_t SEROUT = 0xE80D;
inline constexpr uint16_t IRQEN = 0xE80E;
inline constexpr uint16_t SKCTL = 0xE80F;
// ---- POKEY: reads ------------------------------------------------------------------------
inline constexpr uint16_t POT0 = 0xE800;  // POT0-POT7 $E800-$E807
inline constexpr uint16_t POT3 = 0xE803;
inline constexpr uint16_t POT7 = 0xE807;
inline constexpr uint16_t ALLPOT = 0xE808;
inline constexpr uint16_t KBCODE = 0xE809;
inline constexpr uint16_t RANDOM = 0xE80A;
inline constexpr uint16_t POKEY_UNUSED_B = 0xE80B;
inline constexpr uint16_t POKEY_UNUSED_READ_C = 0xE80C;
inline constexpr uint16_t SERIN = 0xE80D;
inline constexpr uint16_t IRQST = 0xE80E;
inline constexpr uint16_t SKSTAT = 0xE80F;

// ---- Register bits that the DMA and the renderers share ------------------------------------
inline constexpr uint8_t DMA_MISSILES = 0x04, DMA_PLAYERS = 0x08, DMA_SINGLE_LINE = 0x10, DMA_DISPLAY_LIST = 0x20;
inline constexpr uint8_t GRACTL_MISSILES = 0x01, GRACTL_PLAYERS = 0x02;
inline constexpr uint8_t PRIOR_FIFTH_PLAYER = 0x10;

// ---- Player/missile graphics -------------------------------------------------------------
// Offsets from PMBASE * 256 of the missile area and players 0-3, for single-line and
// double-line resolution.
inline constexpr uint16_t PM_SINGLE_LINE_AREAS[5] = {0x300, 0x400, 0x500, 0x600, 0x700};
inline constexpr uint16_t PM_DOUBLE_LINE_AREAS[5] = {0x180, 0x200, 0x280, 0x300, 0x380};
