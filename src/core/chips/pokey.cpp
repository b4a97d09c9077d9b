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

#include <cstdio>

#include "core/bus/memory.h"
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

uint8_t irqen = 0;
uint8_t irqst = 0xFF;
uint8_t kbcode = 0;
bool break_key_held = false;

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
    const bool accurate = machine_profile == MachineProfile::accurate;
    return beam_cycles() + (accurate ? nmos_base_cycles[opcode] : static_cast<uint32_t>(ticks[opcode]));
}

void write_irqen(uint8_t value) {
    irqen = value;
    if (!(value & IRQ_BREAK)) irqst |= IRQ_BREAK;
    if (!(value & IRQ_KEYBOARD)) irqst |= IRQ_KEYBOARD;
    // A key already waiting on the host arrives as soon as the interrupt is enabled.
    if (value & (IRQ_BREAK | IRQ_KEYBOARD)) host.poll_keys();
}
}  // namespace

uint8_t POKEYread(uint16_t address) {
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
        return irqst;
    default:  // SKSTAT
        return kbcode == 0 ? 0x04 : 0x00;
    }
}

void POKEYwrite(uint16_t address, uint8_t value) {
    if (address > SKCTL && machine_profile == MachineProfile::standard) return;
    const uint8_t index = pokey_index(address);
    if (index <= pokey_index(AUDCTL)) {
        // The samples up to the write are made from the registers as they were.
        const uint64_t at = end_of_instruction_cycle();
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

void initPOKEY() {
    withdraw_pokey_requests();
    irqen = 0;
}

void withdraw_pokey_requests() {
    irqst = 0xFF;
}

void keypad_latch(uint8_t c) {
    kbcode = c;
    if (c != 0) {
        gameImage[KBCODE] = static_cast<uint8_t>(c * 2);
        irqst &= static_cast<uint8_t>(~IRQ_KEYBOARD);
    }
    if (irqen & (IRQ_BREAK | IRQ_KEYBOARD)) irq6502();
}

void break_key_press() {
    irqst &= static_cast<uint8_t>(~IRQ_BREAK);
    if (irqen & IRQ_BREAK) irq6502();
}

// The break key is one line for all four controllers: a press is the line going down.
void scan_lower_buttons() {
    bool held = false;
    for (int controller = 0; controller < CONTROLLERS; ++controller) held = held || host.lower_button_held(controller);
    if (held && !break_key_held) break_key_press();
    break_key_held = held;
}

void pokey_save_state(StateWriter &out) {
    out.u8(irqen);
    out.u8(irqst);
    out.u8(kbcode);
    out.u8(break_key_held);
}

bool pokey_load_state(StateReader &in, bool apply) {
    uint8_t enabled = in.u8(), status = in.u8(), code = in.u8(), held = in.u8();
    if (in.failed() || code > 15 || held > 1) return false;
    if (apply) irqen = enabled, irqst = status, kbcode = code, break_key_held = held;
    return true;
}
