// The run loop's budget and cycle accounting, reset, and the interrupt machinery: NMI and
// IRQ entry, BRK, RTI and the IRQ that waits behind an NMI. Which path the stack and the
// vectors take is shown by making their pages unmapped, where bus writes are dropped and
// bus reads give $FF, while direct accesses still reach the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/chips/antic.h"
#include "core/cpu/cpu6502.h"
#include "harness.h"
#include "core/bus/memory.h"

namespace {
constexpr uint16_t ORIGIN = 0x2000;
constexpr uint16_t NMI_HANDLER = 0x5000;
constexpr uint16_t IRQ_HANDLER = 0x6000;
constexpr uint8_t LDA_IMMEDIATE = 0xA9, RTI = 0x40, BRK = 0x00, PHP = 0x08;

class CpuRun : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        harness::fresh_machine(ORIGIN);
        testing::internal::GetCapturedStderr();
        antic.nmi[0] = 0;  // no display interrupts: the tests raise their own
        harness::poke(0xFFFA, {NMI_HANDLER & 0xFF, NMI_HANDLER >> 8});
        harness::poke(0xFFFE, {IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
        harness::poke(NMI_HANDLER, {RTI});
        harness::poke(IRQ_HANDLER, {RTI});
    }
    void TearDown() override { initmapper(); }

    // A run of 3-cycle LDA #$01 at the origin.
    void fill_with_immediate_loads() {
        for (uint16_t a = ORIGIN; a < ORIGIN + 64; a += 2) harness::poke(a, {LDA_IMMEDIATE, 0x01});
    }
    void unmap(uint16_t first, uint16_t last) { std::memset(mapper + first, REGION_UNMAPPED, last - first + 1); }
    uint8_t stack_byte(uint8_t offset) { return gameImage[0x0100 + offset]; }
};

TEST_F(CpuRun, BudgetsRunWholeInstructionsAndOvershoot) {
    struct Case { int32_t budget; int executed; int32_t left; };
    for (Case c : {Case{0, 0, 0}, {-5, 0, -5}, {1, 1, -2}, {3, 1, 0}, {10, 4, -2}, {12, 4, 0}, {13, 5, -2}}) {
        SCOPED_TRACE(c.budget);
        SetUp();
        fill_with_immediate_loads();
        cpu.clockticks = 99;
        exec6502(c.budget);
        EXPECT_EQ(cpu.pc, ORIGIN + 2 * c.executed);
        EXPECT_EQ(cpu.total_ticks, 3 * c.executed);
        EXPECT_EQ(cpu.timer_ticks, c.left);
        EXPECT_EQ(cpu.clockticks, c.executed ? 3 : 99);
    }
}

TEST_F(CpuRun, OvershootIsNotCarriedIntoTheNextRun) {
    fill_with_immediate_loads();
    exec6502(10);
    exec6502(3);
    EXPECT_EQ(cpu.pc, ORIGIN + 2 * 5);
    EXPECT_EQ(cpu.total_ticks, 15);
}

// Page crossings, taken branches and decimal mode cost nothing extra.
TEST_F(CpuRun, EveryInstructionCostsItsTableValue) {
    struct Case { const char *what; uint16_t at; std::initializer_list<uint8_t> code; uint8_t status; int32_t cycles; };
    for (const Case &c : {Case{"taken branch into another page", 0x20F0, {0x80, 0x40}, FLAG_G, 2},
                          Case{"BNE taken into another page", 0x20F0, {0xD0, 0x40}, FLAG_G, 2},
                          Case{"LDA absx across a page", ORIGIN, {0xBD, 0xFF, 0x30}, FLAG_G, 4},
                          Case{"decimal ADC immediate", ORIGIN, {0x69, 0x99}, FLAG_G | FLAG_D, 3}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        harness::poke(c.at, c.code);
        cpu.pc = c.at;
        cpu.x = 0x01;
        cpu.p = c.status;
        exec6502(1);
        EXPECT_EQ(cpu.clockticks, c.cycles);
        EXPECT_EQ(cpu.total_ticks, c.cycles);
    }
}

TEST_F(CpuRun, ResetRestoresTheStartState) {
    cpu.a = cpu.x = cpu.y = 0x55;
    cpu.s = 0x10;
    cpu.p = 0xFF;
    cpu.nmi_busy = cpu.irq_busy = cpu.irq_pending = 1;
    cpu.total_ticks = 1234;
    harness::poke(0xFFFC, {0x34, 0x12});
    testing::internal::CaptureStderr();
    reset6502();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resetting 6502...\nReset vector: 1234    addrmask FFFF\n");
    EXPECT_EQ(cpu.a | cpu.x | cpu.y, 0);
    EXPECT_EQ(cpu.s, 0xFF);
    EXPECT_EQ(cpu.p, FLAG_G);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.total_ticks, 0);
    EXPECT_EQ(cpu.nmi_busy | cpu.irq_busy | cpu.irq_pending, 0);
}

TEST_F(CpuRun, PhpRightAfterResetPushes20) {
    harness::poke(ORIGIN, {PHP});
    exec6502(1);
    EXPECT_EQ(stack_byte(0xFF), 0x20);
}

TEST_F(CpuRun, BrkPushesItsAddressPlusTwoAndTheStatusAsItWas) {
    harness::poke(ORIGIN, {BRK, 0xFF});
    harness::poke(IRQ_HANDLER, {BRK, 0xFF});
    cpu.p = FLAG_G | FLAG_C;
    exec6502(1);
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(stack_byte(0xFF), 0x20);
    EXPECT_EQ(stack_byte(0xFE), 0x02);
    EXPECT_EQ(stack_byte(0xFD), FLAG_G | FLAG_C);
    EXPECT_EQ(cpu.p, FLAG_G | FLAG_B | FLAG_I | FLAG_C);
    EXPECT_EQ(cpu.irq_busy | cpu.nmi_busy, 0);
    exec6502(1);  // a second BRK pushes the B that the first one set
    EXPECT_EQ(stack_byte(0xFA), FLAG_G | FLAG_B | FLAG_I | FLAG_C);
    EXPECT_EQ(cpu.s, 0xF9);
}

TEST_F(CpuRun, NmiEntersThroughItsVectorAndNests) {
    cpu.pc = 0x2345;
    cpu.p = FLAG_G | FLAG_N;
    nmi6502();
    EXPECT_EQ(cpu.pc, NMI_HANDLER);
    EXPECT_EQ(stack_byte(0xFF), 0x23);
    EXPECT_EQ(stack_byte(0xFE), 0x45);
    EXPECT_EQ(stack_byte(0xFD), FLAG_G | FLAG_N);
    EXPECT_EQ(cpu.p, FLAG_G | FLAG_N | FLAG_I);
    EXPECT_EQ(cpu.nmi_busy, 1);
    nmi6502();
    EXPECT_EQ(cpu.s, 0xF9);
    EXPECT_EQ(stack_byte(0xFC), NMI_HANDLER >> 8);
}

TEST_F(CpuRun, IrqIsEnteredEvenWithInterruptsDisabledAndNests) {
    cpu.pc = 0x2345;
    cpu.p = FLAG_G | FLAG_I;
    irq6502();
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(stack_byte(0xFD), FLAG_G | FLAG_I);
    EXPECT_EQ(cpu.irq_busy, 1);
    irq6502();
    EXPECT_EQ(cpu.s, 0xF9);
    EXPECT_EQ(cpu.irq_pending, 0);
}

TEST_F(CpuRun, RtiRestoresStatusWithGAndClearsBothBusyFlags) {
    harness::poke(ORIGIN, {RTI});
    harness::poke(0x01FD, {0x00, 0x34, 0x12});
    cpu.s = 0xFC;
    cpu.nmi_busy = cpu.irq_busy = 1;
    exec6502(1);
    EXPECT_EQ(cpu.p, FLAG_G);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.s, 0xFF);
    EXPECT_EQ(cpu.nmi_busy | cpu.irq_busy, 0);
}

// Two requests during one NMI handler give one IRQ, entered by the handler's RTI with the
// return address and status that RTI restored.
TEST_F(CpuRun, IrqDuringNmiWaitsForRtiAndMerges) {
    cpu.pc = 0x2345;
    cpu.p = FLAG_G | FLAG_C;
    nmi6502();
    irq6502();
    irq6502();
    EXPECT_EQ(cpu.irq_pending, 1);
    EXPECT_EQ(cpu.pc, NMI_HANDLER);
    EXPECT_EQ(cpu.s, 0xFC);
    exec6502(1);  // the NMI handler's RTI
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(cpu.irq_pending, 0);
    EXPECT_EQ(cpu.nmi_busy, 0);
    EXPECT_EQ(cpu.irq_busy, 1);
    EXPECT_EQ(stack_byte(0xFF), 0x23);
    EXPECT_EQ(stack_byte(0xFE), 0x45);
    EXPECT_EQ(stack_byte(0xFD), FLAG_G | FLAG_C);
    EXPECT_EQ(cpu.p, FLAG_G | FLAG_C | FLAG_I);
    exec6502(1);  // the IRQ handler's RTI: nothing else waits
    EXPECT_EQ(cpu.pc, 0x2345);
    EXPECT_EQ(cpu.s, 0xFF);
    EXPECT_EQ(cpu.irq_busy, 0);
}

// With $FFFA-$FFFF unmapped a bus read of a vector gives $FFFF; BRK reads the image.
TEST_F(CpuRun, VectorsAreReadThroughTheBusExceptBrks) {
    unmap(0xFFFA, 0xFFFF);
    struct Case { const char *what; void (*enter)(); uint16_t target; };
    for (const Case &c : {Case{"reset", reset6502, 0xFFFF}, Case{"NMI", nmi6502, 0xFFFF},
                          Case{"IRQ", irq6502, 0xFFFF}, Case{"BRK", [] { exec6502(1); }, IRQ_HANDLER}}) {
        SCOPED_TRACE(c.what);
        cpu.pc = ORIGIN;
        harness::poke(ORIGIN, {BRK, 0x00});
        cpu.nmi_busy = 0;
        testing::internal::CaptureStderr();
        c.enter();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cpu.pc, c.target);
        EXPECT_EQ(err.find("Invalid read") != std::string::npos, c.target == 0xFFFF) << err;
    }
}

// With the stack page unmapped, pushes through the bus are dropped while direct pushes
// land, and pulls read the image without a bus read.
TEST_F(CpuRun, StackPathsPerInstruction) {
    struct Case { const char *what; std::initializer_list<uint8_t> code; bool lands; };
    for (const Case &c : {Case{"PHA direct", {0x48}, true}, Case{"PHP direct", {0x08}, true},
                          Case{"PHX bus", {0xDA}, false}, Case{"PHY bus", {0x5A}, false},
                          Case{"JSR bus", {0x20, 0x00, 0x30}, false}, Case{"BRK bus", {0x00, 0x00}, false}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        unmap(0x0100, 0x01FF);
        harness::poke(ORIGIN, c.code);
        cpu.a = cpu.x = cpu.y = 0x77;
        cpu.p = 0x77;
        exec6502(1);
        EXPECT_EQ(stack_byte(0xFF) != 0, c.lands);
        EXPECT_LT(cpu.s, 0xFF);
    }
    SetUp();
    unmap(0x0100, 0x01FF);
    cpu.pc = 0x2345;
    nmi6502();
    cpu.irq_busy = 0;
    EXPECT_EQ(stack_byte(0xFF) | stack_byte(0xFE) | stack_byte(0xFD), 0) << "interrupt pushes go through the bus";

    struct Pull { const char *what; uint8_t code; uint8_t *reg; };
    for (const Pull &p : {Pull{"PLA", 0x68, &cpu.a}, Pull{"PLX", 0xFA, &cpu.x}, Pull{"PLY", 0x7A, &cpu.y},
                          Pull{"PLP", 0x28, &cpu.p}}) {
        SCOPED_TRACE(p.what);
        SetUp();
        unmap(0x0100, 0x01FF);
        harness::poke(ORIGIN, {p.code});
        harness::poke(0x01FF, {0x42});
        cpu.s = 0xFE;
        testing::internal::CaptureStderr();
        exec6502(1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(*p.reg & ~FLAG_G, 0x42 & ~FLAG_G);
    }
}
}  // namespace
