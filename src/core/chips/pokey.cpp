// POKEY's register page at $E800 as the processor sees it: the pot positions the host
// reports at the moment of the read, the keypad code latched by the host key
// poll, RANDOM from the machine's random generator, and IRQEN/IRQST with the keypad
// interrupt and the break-key interrupt of the lower fire buttons.
// Writes to the nine sound registers go straight to the sound model, sound on or off, after
// the model has caught up with the moment of the write, and to the high-quality output.
// Reads repeat every 16 bytes across the page; writes act only at $E800-$E80F, except in
// the accurate profile, where every address of $E800-$EFFF is a register, as the console's
// address decoding makes it.
#include "core/chips/pokey.h"

#include <array>
#include <cstdio>
#include <limits>

#include "core/bus/memory.h"
#include "core/chips/antic_dma.h"
#include "core/chips/beam.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/cpu/profile.h"
#include "core/random.h"
#include "core/state_io.h"

Pokey pokey;
PokeyCounters pokey_counters;

uint64_t pokey_next_timer_event = std::numeric_limits<uint64_t>::max();

namespace {
void find_next_event();
}  // namespace

namespace {

constexpr uint8_t IRQ_BREAK = 0x80;
constexpr uint8_t IRQ_KEYBOARD = 0x40;
constexpr int CONTROLLERS = 4;

constexpr uint8_t POT_UNUSED = 0x80;

// Registers with no value of their own ($E80B, $E80C, SERIN) read as a floating bus, $FF.
constexpr uint8_t UNSETTLED_READ = 0xFF;

constexpr uint8_t SOUND_CHIP = 0;
constexpr uint8_t SOUND_GAIN = 64;

// A store's write is its last cycle, and the beam counts an instruction's cycles only after
// it: the write lands at the beam's count plus the cycles of the instruction under way.
uint64_t end_of_instruction_cycle() {
    const bool accurate = cpu.profile == MachineProfile::accurate;
    return beam_cycles() + (accurate ? nmos_base_cycles[opcode] : static_cast<uint32_t>(ticks[opcode]));
}

// ---- the accurate profile's counters ----------------------------------------------------

constexpr uint8_t IRQ_TIMERS = 0x07;
constexpr uint8_t TIMER_IRQ_BIT[4] = {0x01, 0x02, 0x00, 0x04};  // channel 3 raises none
constexpr uint32_t CYCLES_64K = 28;
constexpr uint32_t CYCLES_15K = CYCLES_PER_LINE;
constexpr uint8_t AUDCTL_POLY9 = 0x80, AUDCTL_CH1_FAST = 0x40, AUDCTL_CH3_FAST = 0x20;
constexpr uint8_t AUDCTL_JOIN12 = 0x10, AUDCTL_JOIN34 = 0x08, AUDCTL_15K = 0x01;
constexpr uint8_t SKCTL_RUN = 0x03, SKCTL_FAST_POTS = 0x04;
constexpr int POT_FULL_SCAN = 228;  // a pot with nothing on it counts this far and never ends
constexpr int CONTROLLER_POTS = 4;

// A shift register of `bits` with its feedback the XOR of bit 0 and bit `tap`, output
// inverted, from all ones (the chip's reset state, whose own gates are XNORs from all
// zeros): for 4 bits and tap 1 the chip's measured 000011101100101.
template <int BITS, int TAP>
constexpr std::array<uint8_t, (1u << BITS) - 1> poly_sequence() {
    std::array<uint8_t, (1u << BITS) - 1> out{};
    uint32_t reg = (1u << BITS) - 1;
    for (auto &bit : out) {
        bit = static_cast<uint8_t>(~reg & 1);
        const uint32_t feedback = (reg ^ (reg >> TAP)) & 1;
        reg = (reg >> 1) | (feedback << (BITS - 1));
    }
    return out;
}
constexpr auto poly4 = poly_sequence<4, 1>();
constexpr auto poly5 = poly_sequence<5, 2>();
constexpr auto poly9 = poly_sequence<9, 5>();
const auto poly17 = poly_sequence<17, 5>();
static_assert(poly4 == std::array<uint8_t, 15>{0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1});

uint64_t poly_step(uint64_t cycle) {
    const PokeyCounters &c = pokey_counters;
    return c.polys_held || cycle < c.poly_origin ? 0 : cycle - c.poly_origin;
}

template <size_t N>
uint8_t byte_ending_at(const std::array<uint8_t, N> &sequence, uint64_t step) {
    uint8_t byte = 0;
    for (uint64_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>(byte | sequence[(step + N * 8 - j) % N] << j);
    return byte;
}

uint64_t access_time() { return antic_dma_access_time(nmos_access_offset); }

// The clock a timer counts, in machine cycles: the low channel's for a joined pair.
uint32_t timer_clock(int channel) {
    const uint8_t audctl = pokey_counters.audctl;
    const uint32_t base = (audctl & AUDCTL_15K) ? CYCLES_15K : CYCLES_64K;
    const bool joined = channel == 1 ? (audctl & AUDCTL_JOIN12) : channel == 3 ? (audctl & AUDCTL_JOIN34) : false;
    const int counting = joined ? channel - 1 : channel;
    if (counting == 0 && (audctl & AUDCTL_CH1_FAST)) return 1;
    if (counting == 2 && (audctl & AUDCTL_CH3_FAST)) return 1;
    return base;
}

// The timer's period in machine cycles with the registers as they are now. While channels
// 1 and 2 are joined, timer 1 underflows with the pair, as timer 2 does: the console's
// documented timing counts timer 1's IRQs (IRQEN bit 0) of a joined pair at the pair's
// period, AUDF+7 clocks on 1.79 MHz (pokeyprobe shows it).
uint64_t timer_period(int channel) {
    const PokeyCounters &c = pokey_counters;
    if (channel == 0 && (c.audctl & AUDCTL_JOIN12)) channel = 1;
    const uint32_t clock = timer_clock(channel);
    const bool fast = clock == 1;
    const bool joined = channel == 1 ? (c.audctl & AUDCTL_JOIN12) : channel == 3 ? (c.audctl & AUDCTL_JOIN34) : false;
    if (joined) return (uint64_t{c.audf[channel]} * 256 + c.audf[channel - 1] + (fast ? 7 : 1)) * clock;
    return (uint64_t{c.audf[channel]} + (fast ? 4 : 1)) * clock;
}

// The timer's underflows moved past `now`, each a period after the one before.
void advance_timer(int channel, uint64_t now) {
    uint64_t &next = pokey_counters.next_underflow[channel];
    if (next > now) return;
    const uint64_t period = timer_period(channel);
    next += ((now - next) / period + 1) * period;
}

// STIMER: every counter loaded from AUDF; on a slow clock the first count comes with its
// next tick.
void restart_timers(uint64_t now) {
    for (int channel = 0; channel < 4; ++channel) {
        const uint64_t clock = timer_clock(channel);
        const uint64_t since = now - pokey_counters.clock_origin;
        pokey_counters.next_underflow[channel] = pokey_counters.clock_origin + (since / clock + 1) * clock + timer_period(channel) - clock;
    }
    find_next_event();
    antic_dma_reschedule();
}

int pot_target(int pot) { return pot < CONTROLLER_POTS ? std::min<int>(host.pot_position(pot), POT_FULL_SCAN) : POT_FULL_SCAN; }

// The counts since POTGO: one a line, or one a cycle in the fast scan.
uint64_t pot_counts(uint64_t now) {
    const PokeyCounters &c = pokey_counters;
    if (c.skctl & SKCTL_FAST_POTS) return now - c.potgo_time;
    return (now - c.clock_origin) / CYCLES_15K - (c.potgo_time - c.clock_origin) / CYCLES_15K;
}

uint8_t pot_read(int pot, uint64_t now) {
    return static_cast<uint8_t>(std::min<uint64_t>(pot_counts(now), static_cast<uint64_t>(pot_target(pot))));
}

// A pot's bit is 0 once its count is done; one with nothing on it never is.
uint8_t allpot_read(uint64_t now) {
    const uint64_t counts = pot_counts(now);
    uint8_t bits = 0;
    for (int pot = 0; pot < 8; ++pot) {
        const int target = pot_target(pot);
        if (target >= POT_FULL_SCAN || counts < static_cast<uint64_t>(target)) bits = static_cast<uint8_t>(bits | 1 << pot);
    }
    return bits;
}

void note_unwired(uint16_t address) {
    PokeyCounters &c = pokey_counters;
    if (c.unwired_accesses++ == 0) c.first_unwired = address;
}

uint8_t accurate_read(uint16_t address) {
    const uint8_t index = pokey_index(address);
    if (index <= pokey_index(POT7)) return pot_read(index, access_time());
    switch (index) {
    case pokey_index(ALLPOT): return allpot_read(access_time());
    case pokey_index(RANDOM): return pokey_random_at(access_time());
    case pokey_index(POKEY_UNUSED_B):
    case pokey_index(POKEY_UNUSED_READ_C):
    case pokey_index(SERIN):
        note_unwired(address);
        return UNSETTLED_READ;
    default: return UNSETTLED_READ;
    }
}

// KBCODE, IRQST and SKSTAT read as in the standard profile.
bool accurate_reads(uint8_t index) {
    return index != pokey_index(KBCODE) && index != pokey_index(IRQST) && index != pokey_index(SKSTAT);
}

void write_skctl(uint8_t value, uint64_t now) {
    PokeyCounters &c = pokey_counters;
    const bool held = (value & SKCTL_RUN) == 0;
    if (c.polys_held && !held) c.poly_origin = now;
    c.polys_held = held;
    c.skctl = value;
}

void write_irqen(uint8_t value);

// True when the accurate profile's counters took the write.
bool accurate_write(uint16_t address, uint8_t value) {
    PokeyCounters &c = pokey_counters;
    const uint8_t index = pokey_index(address);
    if (index <= pokey_index(AUDCTL)) {
        if (index == pokey_index(AUDCTL)) c.audctl = value;
        else if (index % 2 == 0) c.audf[index / 2] = value;
        antic_dma_reschedule();
        return false;  // and on to the sound model
    }
    switch (index) {
    case pokey_index(STIMER): restart_timers(access_time()); return true;
    case pokey_index(SKRES): return true;
    case pokey_index(POTGO): c.potgo_time = access_time(); return true;
    case pokey_index(POKEY_UNUSED_C):
    case pokey_index(SEROUT): note_unwired(address); return true;
    case pokey_index(IRQEN): {
        const uint64_t now = access_time();
        for (int channel = 0; channel < 4; ++channel)
            if (value & TIMER_IRQ_BIT[channel] & ~pokey.irqen) advance_timer(channel, now);
        write_irqen(value);
        pokey.irqst |= static_cast<uint8_t>(~value & IRQ_TIMERS);
        find_next_event();
        antic_dma_reschedule();
        return true;
    }
    case pokey_index(SKCTL): {
        // Both sound outputs read the counters when they catch up: the samples before the
        // write hear them as they ran until it.
        const uint64_t now = access_time();
        pokey_sound_catch_up(now);
        pokey_hq_catch_up(now);
        write_skctl(value, now);
        gameImage[SKCTL] = value;
        return true;
    }
    default: return false;
    }
}

void write_irqen(uint8_t value) {
    pokey.irqen = value;
    if (!(value & IRQ_BREAK)) pokey.irqst |= IRQ_BREAK;
    if (!(value & IRQ_KEYBOARD)) pokey.irqst |= IRQ_KEYBOARD;
    // A key already waiting on the host arrives as soon as the interrupt is enabled.
    if (value & (IRQ_BREAK | IRQ_KEYBOARD)) host.poll_keys();
}
}  // namespace

uint8_t POKEYread(uint16_t address) {
    if (cpu.profile == MachineProfile::accurate && accurate_reads(pokey_index(address))) return accurate_read(address);
    switch (pokey_index(address)) {
    case pokey_index(POT0):
    case pokey_index(POT0 + 1):
    case pokey_index(POT0 + 2):
    case pokey_index(POT3):
        return host.pot_position(pokey_index(address));
    case pokey_index(POT3 + 1):
    case pokey_index(POT3 + 2):
    case pokey_index(POT3 + 3):
    case pokey_index(POT7):
        return POT_UNUSED;
    case pokey_index(ALLPOT):
        machine_log(LogLevel::debug, "POKEY read of ALLPOT");
        return 0xFF;
    case pokey_index(KBCODE):
        return gameImage[KBCODE];
    case pokey_index(RANDOM):
        return static_cast<uint8_t>(random_next() & 0xFF);
    case pokey_index(POKEY_UNUSED_B):
        machine_log(LogLevel::debug, "POKEY read of reg B");
        return UNSETTLED_READ;
    case pokey_index(POKEY_UNUSED_READ_C):
        machine_log(LogLevel::debug, "POKEY read of reg C");
        return UNSETTLED_READ;
    case pokey_index(SERIN):
        machine_log(LogLevel::debug, "POKEY read of reg D");
        return UNSETTLED_READ;
    case pokey_index(IRQST):
        return pokey.irqst;
    default:  // SKSTAT
        return pokey.kbcode == 0 ? 0x04 : 0x00;
    }
}

void POKEYwrite(uint16_t address, uint8_t value) {
    if (address > SKCTL && cpu.profile == MachineProfile::standard) return;
    const uint8_t index = pokey_index(address);
    if (cpu.profile == MachineProfile::accurate && accurate_write(address, value)) return;
    if (index <= pokey_index(AUDCTL)) {
        // The samples up to the write are made from the registers as they were.
        const uint64_t at = cpu.profile == MachineProfile::accurate ? access_time() : end_of_instruction_cycle();
        pokey_sound_catch_up(at);
        Update_pokey_sound(index, value, SOUND_CHIP, SOUND_GAIN);
        pokey_hq_write(at, index, value);
        return;
    }
    switch (index) {
    case pokey_index(STIMER):
        machine_log(LogLevel::debug, "STIMER write: %X", value);
        break;
    case pokey_index(SKRES):
        machine_log(LogLevel::debug, "POKEY write to reg A with byte %X", value);
        break;
    case pokey_index(POTGO):
        break;
    case pokey_index(POKEY_UNUSED_C):
        machine_log(LogLevel::debug, "POKEY write to reg C with byte %X", value);
        break;
    case pokey_index(SEROUT):
        machine_log(LogLevel::debug, "POKEY write to reg D with byte %X", value);
        break;
    case pokey_index(IRQEN):
        write_irqen(value);
        break;
    default:  // SKCTL
        gameImage[SKCTL] = value;
        break;
    }
}

void pokey_power_on() { pokey = Pokey{}; }

void initPOKEY() {
    withdraw_pokey_requests();
    pokey.irqen = 0;
    const uint64_t now = beam_cycles();
    pokey_counters = PokeyCounters{};
    pokey_counters.clock_origin = now;
    pokey_counters.poly_origin = now;
    pokey_counters.potgo_time = now;
    for (int channel = 0; channel < 4; ++channel) pokey_counters.next_underflow[channel] = now + timer_period(channel);
    find_next_event();
    if (cpu.profile == MachineProfile::accurate) antic_dma_reschedule();  // the beam's next event may be a timer's
}

uint8_t pokey_poly_bit(PokeyPoly poly, uint64_t cycle) {
    const uint64_t step = poly_step(cycle);
    switch (poly) {
    case PokeyPoly::bits4: return poly4[step % poly4.size()];
    case PokeyPoly::bits5: return poly5[step % poly5.size()];
    case PokeyPoly::bits9: return poly9[step % poly9.size()];
    default: return poly17[step % poly17.size()];
    }
}

uint8_t pokey_random_at(uint64_t cycle) {
    const uint64_t step = poly_step(cycle);
    return (pokey_counters.audctl & AUDCTL_POLY9) ? byte_ending_at(poly9, step) : byte_ending_at(poly17, step);
}

namespace {
void find_next_event() {
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (int channel = 0; channel < 4; ++channel) {
        const uint8_t bit = TIMER_IRQ_BIT[channel];
        if ((pokey.irqen & bit) && (pokey.irqst & bit)) next = std::min(next, pokey_counters.next_underflow[channel]);
    }
    pokey_next_timer_event = next;
}
}  // namespace

void pokey_timers_run(uint64_t now) {
    for (int channel = 0; channel < 4; ++channel) {
        const uint8_t bit = TIMER_IRQ_BIT[channel];
        if (!(pokey.irqen & bit) || pokey_counters.next_underflow[channel] > now) continue;
        if (pokey.irqst & bit) pokey.irqst = static_cast<uint8_t>(pokey.irqst & ~bit);
        advance_timer(channel, now);
    }
    find_next_event();
}

void pokey_report_unwired() {
    PokeyCounters &c = pokey_counters;
    if (c.unwired_accesses == 0) return;
    machine_log(LogLevel::debug, "POKEY: %u accesses of unwired registers, the first at %04X", static_cast<unsigned>(c.unwired_accesses),
                static_cast<unsigned>(c.first_unwired));
    c.unwired_accesses = 0;
}

void pokey_counters_save_state(StateWriter &out) {
    const PokeyCounters &c = pokey_counters;
    out.bytes(c.audf, sizeof c.audf);
    out.u8(c.audctl);
    out.u8(c.skctl);
    out.u8(c.polys_held);
    for (uint64_t v : c.next_underflow) out.u64(v);
    out.u64(c.clock_origin);
    out.u64(c.poly_origin);
    out.u64(c.potgo_time);
}

bool pokey_counters_load_state(StateReader &in, bool apply) {
    const uint8_t *audf = in.bytes(4);
    const uint8_t audctl = in.u8(), skctl = in.u8(), held = in.u8();
    uint64_t next[4];
    for (uint64_t &v : next) v = in.u64();
    const uint64_t clocks = in.u64(), origin = in.u64(), potgo = in.u64();
    if (in.failed() || !audf || held > 1) return false;
    if (!apply) return true;
    PokeyCounters &c = pokey_counters;
    for (int k = 0; k < 4; ++k) c.audf[k] = audf[k], c.next_underflow[k] = next[k];
    c.audctl = audctl, c.skctl = skctl, c.polys_held = held != 0;
    c.clock_origin = clocks, c.poly_origin = origin, c.potgo_time = potgo;
    find_next_event();
    return true;
}

void withdraw_pokey_requests() {
    pokey.irqst = 0xFF;
    find_next_event();
}

void keypad_latch(uint8_t c) {
    pokey.kbcode = c;
    if (c != 0) {
        gameImage[KBCODE] = static_cast<uint8_t>(c * 2);
        pokey.irqst &= static_cast<uint8_t>(~IRQ_KEYBOARD);
    }
    if (pokey.irqen & (IRQ_BREAK | IRQ_KEYBOARD)) irq6502();
}

void break_key_press() {
    pokey.irqst &= static_cast<uint8_t>(~IRQ_BREAK);
    if (pokey.irqen & IRQ_BREAK) irq6502();
}

// The break key is one line for all four controllers: a press is the line going down.
void scan_lower_buttons() {
    bool held = false;
    for (int controller = 0; controller < CONTROLLERS; ++controller) held = held || host.lower_button_held(controller);
    if (held && !pokey.break_key_held) break_key_press();
    pokey.break_key_held = held;
}

void pokey_save_state(StateWriter &out) { state_section_save(out, pokey); }

bool pokey_load_state(StateReader &in, bool apply) {
    if (!state_section_load(in, apply, pokey)) return false;
    if (apply) find_next_event();
    return true;
}
