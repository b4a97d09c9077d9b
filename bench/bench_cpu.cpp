// The processor's run loop on a representative instruction mix: loads and stores in
// several modes, binary and decimal addition, a read-modify-write, a shift, a compare,
// a counted loop, a subroutine with stack traffic and a jump, all in RAM. Each benchmark
// iteration is one exec6502 of a frame's worth of cycles, so the figure includes the
// per-instruction call of the beam clock (display DMA off, no interrupts enabled). The
// same mix runs in both machine profiles, side by side; the instruction rate is the
// figure to compare, since the profiles charge different cycles for the same code.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/chips/antic.h"
#include "core/machine.h"
#include "core/bus/cartridge.h"
#include "core/cpu/cpu6502.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "debug/debugger.h"
#include "core/cpu/profile.h"

namespace {
constexpr uint16_t ORIGIN = 0x2000;

constexpr uint8_t instruction_mix[] = {
    0xA9, 0x12,        // $2000 loop:  LDA #$12
    0x85, 0x80,        // $2002        STA $80
    0xA2, 0x08,        // $2004        LDX #$08
    0xBD, 0x00, 0x03,  // $2006 inner: LDA $0300,X
    0x65, 0x80,        // $2009        ADC $80
    0x9D, 0x00, 0x03,  // $200B        STA $0300,X
    0x06, 0x81,        // $200E        ASL $81
    0xB1, 0x82,        // $2010        LDA ($82),Y
    0xE6, 0x84,        // $2012        INC $84
    0xC9, 0x40,        // $2014        CMP #$40
    0xCA,              // $2016        DEX
    0xD0, 0xED,        // $2017        BNE inner
    0x20, 0x23, 0x20,  // $2019        JSR sub
    0xF8,              // $201C        SED
    0x69, 0x15,        // $201D        ADC #$15
    0xD8,              // $201F        CLD
    0x4C, 0x00, 0x20,  // $2020        JMP loop
    0x48,              // $2023 sub:   PHA
    0x98,              // $2024        TYA
    0x49, 0x55,        // $2025        EOR #$55
    0xA8,              // $2027        TAY
    0x68,              // $2028        PLA
    0x60,              // $2029        RTS
};

void load_mix(MachineProfile profile) {
    cpu.profile = profile;
    initimage();
    initmapper();
    for (unsigned i = 0; i < sizeof instruction_mix; ++i) gameImage[ORIGIN + i] = instruction_mix[i];
    gameImage[0x82] = 0x00;  // ($82) points at $0400
    gameImage[0x83] = 0x04;
    gameImage[0xFFFC] = ORIGIN & 0xFF;
    gameImage[0xFFFD] = ORIGIN >> 8;
    machine_reset();
}

// Instructions per cycle of the mix, measured by stepping through one pass of the loop.
double instructions_per_cycle() {
    int32_t instructions = 0, cycles = 0;
    do {
        exec6502(1);
        ++instructions;
        cycles += cpu.clockticks;
    } while (cpu.pc != ORIGIN);
    return static_cast<double>(instructions) / cycles;
}

void run_mix(benchmark::State &state, MachineProfile profile) {
    load_mix(profile);
    double ratio = instructions_per_cycle();
    int64_t total = 0;
    for (auto _ : state) {
        cpu.total_ticks = 0;
        exec6502(CYCLES_PER_FRAME);
        total += cpu.total_ticks;
    }
    double cycles = static_cast<double>(total);
    state.counters["cycles/s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["instructions/s"] = benchmark::Counter(cycles * ratio, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(cycles / CYCLES_PER_FRAME, benchmark::Counter::kIsRate);
    cpu.profile = MachineProfile::standard;
    initmapper();
}

void BM_Cpu_InstructionMix(benchmark::State &state) { run_mix(state, MachineProfile::standard); }
BENCHMARK(BM_Cpu_InstructionMix)->Unit(benchmark::kMicrosecond);

void BM_Cpu_InstructionMix_Accurate(benchmark::State &state) { run_mix(state, MachineProfile::accurate); }
BENCHMARK(BM_Cpu_InstructionMix_Accurate)->Unit(benchmark::kMicrosecond);

// The same mix with the debugger's hooks in: a watchpoint on an address the mix never
// touches and a breakpoint it never reaches. Against BM_Cpu_InstructionMix this is what
// setting them costs; with none set, exec6502 looks at its hook once per call and the bus
// pays nothing (a watched address is a region of its own).
void run_mix_under_debugger(benchmark::State &state) {
    load_mix(MachineProfile::standard);
    double ratio = instructions_per_cycle();
    int64_t total = 0;
    for (auto _ : state) {
        cpu.total_ticks = 0;
        debug_run(CYCLES_PER_FRAME);
        total += cpu.total_ticks;
    }
    double cycles = static_cast<double>(total);
    state.counters["instructions/s"] = benchmark::Counter(cycles * ratio, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(cycles / CYCLES_PER_FRAME, benchmark::Counter::kIsRate);
    clear_watchpoints();
    clear_breakpoints();
}

void BM_Cpu_InstructionMixWithWatchpoint(benchmark::State &state) {
    add_watchpoint({0x3800, 0x3800, WatchAccess::both, -1, false});
    run_mix_under_debugger(state);
}
BENCHMARK(BM_Cpu_InstructionMixWithWatchpoint)->Unit(benchmark::kMicrosecond);

void BM_Cpu_InstructionMixWithBreakpoint(benchmark::State &state) {
    add_breakpoint(0x3800);
    run_mix_under_debugger(state);
}
BENCHMARK(BM_Cpu_InstructionMixWithBreakpoint)->Unit(benchmark::kMicrosecond);
}  // namespace
