// The 6502-family processor: state, opcode tables, run loop and interrupt entries.
// Implemented in cpu6502.cpp.
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu/profile.h"

inline constexpr uint8_t FLAG_N = 0x80;
inline constexpr uint8_t FLAG_V = 0x40;
inline constexpr uint8_t FLAG_G = 0x20;
inline constexpr uint8_t FLAG_B = 0x10;
inline constexpr uint8_t FLAG_D = 0x08;
inline constexpr uint8_t FLAG_I = 0x04;
inline constexpr uint8_t FLAG_Z = 0x02;
inline constexpr uint8_t FLAG_C = 0x01;

// The processor's machine state, its saved section ("CPU ") and its values at power-on,
// which both processors share; the machine profile is kept in it. To add a field: declare
// it here with its power-on value, and add io(field) at the end of serialise (a state
// saved before it then loads it as that value).
struct Cpu6502 {
    uint8_t a = 0, x = 0, y = 0, s = 0, p = 0;
    uint16_t pc = 0;
    int32_t clockticks = 0;
    int32_t timer_ticks = 0;
    int32_t total_ticks = 0;
    int32_t nmi_busy = 0, irq_busy = 0, irq_pending = 0;
    MachineProfile profile = MachineProfile::standard;  // chosen before a run (the command line, the settings)

    template <class Io>
    void serialise(Io &io) {
        io(a), io(x), io(y), io(s), io(p), io(pc);
        io(clockticks), io(timer_ticks), io(total_ticks), io(nmi_busy), io(irq_busy), io(irq_pending);
        io(profile);
    }
    bool valid() const { return profile <= MachineProfile::accurate; }
};
extern Cpu6502 cpu;

// Working values shared by the addressing modes and the handlers.
extern uint8_t opcode;
extern uint16_t savepc;
extern uint8_t value;
extern int32_t sum;
extern int32_t saveflags;
extern uint16_t help;

extern const uint16_t addrmask;

using Op6502 = void (*)();
extern std::array<Op6502, 256> instruction;
extern std::array<Op6502, 256> adrmode;
extern std::array<int32_t, 256> ticks;

// Asked before every instruction while set (the debugger's breakpoints, traces and run
// targets); false ends the run before the instruction at cpu.pc. exec6502 looks at it
// once per call, so it is set or cleared between runs, never during one.
extern bool (*instruction_hook)();

// The run loop's two shortcuts, both exact: the same machine results as running every
// instruction through the three tables. The fused dispatch runs each opcode as its
// handler and mode compiled together from the grids the tables are filled from (only
// while the tables still hold them); idle-loop skipping, within it, passes over whole
// iterations of a wait that changes nothing. --plain-cpu turns both off. In the accurate
// profile cpu_fused_dispatch chooses between the NMOS core's fused loop and its plain step
// loop (the accurate profile's NMOS core skips the same idle loops in its fused loop).
extern bool cpu_fused_dispatch;
extern bool cpu_idle_skip;
// Cycles passed over by idle-loop skipping since start-up: a statistic, not machine state.
extern int64_t idle_cycles_skipped;

void init6502();
// Both processors' state at its power-on values (cpu and nmos6502 as declared), the machine
// profile kept, as it is chosen before a run; unlike reset6502 no vector is read and
// nothing is said.
void cpu_power_on();
void reset6502();
void exec6502(int32_t cycles);
void nmi6502();
void irq6502();

// The registers, the cycle counters, the interrupt bookkeeping and the machine profile in a
// saved state (the dispatch tables follow from the profile, the working values from the
// next instruction).
struct StateWriter;
struct StateReader;
void cpu_save_state(StateWriter &out);
bool cpu_load_state(StateReader &in, bool apply);
