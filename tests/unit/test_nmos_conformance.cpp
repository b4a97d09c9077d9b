// The accurate profile's processor against public test data that nobody here wrote: the
// functional test image (every documented instruction, mode and flag, decimal mode
// included) run on the machine bus until it loops, step by step and through the fused run
// loop, and the single-step cases of every opcode (final registers and memory, cycle count
// and the exact bus cycles). Both data
// sets live in the shared data folder beside the checkout; the tests skip with a message
// when it is absent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"
#include "core/chips/antic.h"
#include "harness.h"

namespace {
namespace fs = std::filesystem;

// Tries the folder beside the checkout first, then the fixed path. An empty path is the sign that
// neither exists, and each test turns it into a skip rather than a failure.
fs::path shared_data() {
    for (fs::path candidate : {fs::path(KIV_SOURCE_DIR) / ".." / "shared" / "data", fs::path("/work/shared/data")})
        if (fs::is_directory(candidate)) return candidate;
    return {};
}

// The suites live outside the repository. Where they are missing a developer's run skips
// them; a CI run (CI=true) fails instead, since a quiet skip there would pass a build whose
// processor no suite has checked.
class NmosConformance : public testing::Test {
protected:
    void SetUp() override {
        data = shared_data();
        if (!data.empty()) return;
        const char *ci = std::getenv("CI");
        if (ci && std::string_view(ci) == "true")
            FAIL() << "the processor suites (shared/data) are found neither beside the source folder nor at /work/shared";
        GTEST_SKIP() << "shared/data not found beside the source folder nor at /work/shared";
    }
    fs::path data;
};

// Opens at the end of the file so that tellg() gives its size, then goes back to the start to read
// it in one go. A file that can't be opened and a file with no bytes both give an empty vector, so
// callers check the size or the first read.
std::vector<uint8_t> read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The processor as it comes up, and POKEY, whose interrupt registers decide whether it is
// interrupted.
void power_on_processor() {
    cpu_power_on();
    pokey_power_on();
}

// ---- the functional test ---------------------------------------------------------------

constexpr uint16_t FUNCTIONAL_START = 0x0400;
constexpr uint16_t FUNCTIONAL_SUCCESS = 0x3469;
// Ends a run that never settles on one address. The stepping test counts instructions against it;
// the fused test divides it by the slice, which allows 200,000,000 / 10,007 = 19,986 slices.
constexpr long long FUNCTIONAL_STEP_LIMIT = 200'000'000;

TEST_F(NmosConformance, FunctionalTestLoopsAtItsSuccessAddress) {
    std::vector<uint8_t> image = read_file(data / "cpu-6502-functional" / "6502_functional_test.bin");
    ASSERT_EQ(image.size(), 65536u);

    initimage();
    std::memcpy(gameImage, image.data(), image.size());
    std::memset(mapper, REGION_RAM, sizeof mapper);  // the image is all RAM; the chips are not in the way
    power_on_processor();
    cpu.p = FLAG_G | FLAG_I;
    cpu.s = 0xFF;
    cpu.pc = FUNCTIONAL_START;

    long long steps = 0;
    uint16_t before;
    do {
        before = cpu.pc;
        nmos6502_step();
    } while (cpu.pc != before && ++steps < FUNCTIONAL_STEP_LIMIT);
    initmapper();
    EXPECT_EQ(cpu.pc, FUNCTIONAL_SUCCESS) << "trapped at " << std::hex << cpu.pc
                                          << " (find it in 6502_functional_test.lst)";
}

// The same program through the accurate profile's run loop, the fused one, with the beam
// running beside it: run in slices of the budget until a slice ends where the one before
// it did, which only a loop on itself does.
TEST_F(NmosConformance, FunctionalTestThroughTheFusedRunLoopLoopsAtItsSuccessAddress) {
    std::vector<uint8_t> image = read_file(data / "cpu-6502-functional" / "6502_functional_test.bin");
    ASSERT_EQ(image.size(), 65536u);

    cpu.profile = MachineProfile::accurate;
    testing::internal::CaptureStderr();
    harness::fresh_machine(FUNCTIONAL_START);
    testing::internal::GetCapturedStderr();
    antic.nmi[0] = 0;  // no NMIs: the program has no handler for them
    std::memcpy(gameImage, image.data(), image.size());
    std::memset(mapper, REGION_RAM, sizeof mapper);
    power_on_processor();
    cpu.p = FLAG_G | FLAG_I;
    cpu.s = 0xFF;
    cpu.pc = FUNCTIONAL_START;

    constexpr int32_t SLICE = 10'007;  // not a multiple of any loop's cycles in the program
    uint16_t before = 0;
    long long slices = 0;
    do {
        before = cpu.pc;
        exec6502(SLICE);
    } while (cpu.pc != before && ++slices < FUNCTIONAL_STEP_LIMIT / SLICE);
    cpu.profile = MachineProfile::standard;
    initmapper();
    EXPECT_EQ(cpu.pc, FUNCTIONAL_SUCCESS) << "trapped at " << std::hex << cpu.pc
                                          << " (find it in 6502_functional_test.lst)";
}

// ---- the single-step cases -------------------------------------------------------------

struct Registers {
    uint16_t pc;
    uint8_t s, a, x, y, p;
    // Address and value pairs. Only the bytes listed here are loaded or compared; the rest of
    // memory is not looked at.
    std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct Case {
    std::string name;
    Registers initial, final;
    // One entry for each clock cycle, so the size of this list is also the expected cycle count.
    std::vector<BusCycle> cycles;
};

// The binary form described in the data's README: 16-bit fields high byte first.
class CaseReader {
public:
    explicit CaseReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // next() returns false both at the end of the data and inside a case that is cut short; asking
    // done() first tells them apart.
    bool done() const { return at_ >= bytes_.size(); }
    // A case is ten bytes of name, the initial state, the final state, a count byte and four bytes
    // for each bus cycle. Each length is checked before the bytes are read. On false, the case may
    // be partly overwritten and the position has moved on.
    bool next(Case &c) {
        if (at_ + 10 > bytes_.size()) return false;
        // A name that fills all ten bytes has no terminator, so the search for its end is bounded.
        c.name.assign(reinterpret_cast<const char *>(&bytes_[at_]), strnlen(reinterpret_cast<const char *>(&bytes_[at_]), 10));
        at_ += 10;
        if (!state(c.initial) || !state(c.final)) return false;
        if (at_ >= bytes_.size()) return false;
        size_t n = bytes_[at_++];
        if (at_ + 4 * n > bytes_.size()) return false;
        c.cycles.clear();
        for (size_t i = 0; i < n; ++i, at_ += 4)
            c.cycles.push_back({word(at_), bytes_[at_ + 2], bytes_[at_ + 3] == 'w'});
        return true;
    }

private:
    // The bytes $34 $69 give $3469. The caller must have checked that both lie inside the data.
    uint16_t word(size_t at) const { return static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]); }
    // Eight fixed bytes, the last of them the number of RAM entries, then three bytes an entry: a
    // state with 3 entries takes 8 + 9 = 17 bytes.
    bool state(Registers &r) {
        if (at_ + 8 > bytes_.size()) return false;
        r.pc = word(at_);
        r.s = bytes_[at_ + 2];
        r.a = bytes_[at_ + 3];
        r.x = bytes_[at_ + 4];
        r.y = bytes_[at_ + 5];
        r.p = bytes_[at_ + 6];
        size_t n = bytes_[at_ + 7];
        at_ += 8;
        if (at_ + 3 * n > bytes_.size()) return false;
        // The same Case is read into again and again, so the previous entries must go first.
        r.ram.clear();
        for (size_t i = 0; i < n; ++i, at_ += 3) r.ram.emplace_back(word(at_), bytes_[at_ + 2]);
        return true;
    }
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

bool halts(uint8_t op) { return nmos_opcode_info[op].mnemonic == "JAM"; }

// The unstable undocumented operations: the data records one chip's behaviour for them.
bool unstable(uint8_t op) {
    for (uint8_t u : {0x8B, 0xAB, 0x93, 0x9F, 0x9B, 0x9C, 0x9E}) if (op == u) return true;
    return false;
}

// The order of the tests decides the group. Halting and unstable opcodes are picked out before the
// general undocumented test, and the mode is looked at before the mnemonic: ASL on the accumulator
// counts as implied, ASL on memory as read-modify-write. The returned text is also the key under
// which the results are added up.
const char *group_of(uint8_t op) {
    if (halts(op)) return "halting";
    if (unstable(op)) return "undocumented, unstable";
    if (!nmos_opcode_info[op].documented) return "undocumented, stable";
    switch (nmos_opcode_info[op].mode) {
    case NmosMode::relative: return "documented: branches";
    case NmosMode::implied:
    case NmosMode::accumulator: return "documented: implied, stack, jumps";
    default: break;
    }
    const std::string_view m = nmos_opcode_info[op].mnemonic;
    if (m == "JMP" || m == "JSR" || m == "BRK") return "documented: implied, stack, jumps";
    if (m == "STA" || m == "STX" || m == "STY") return "documented: stores";
    if (m == "ASL" || m == "LSR" || m == "ROL" || m == "ROR" || m == "INC" || m == "DEC")
        return "documented: read-modify-write";
    return "documented: reads";
}

struct Tally {
    int cases = 0, state_ok = 0, cycles_ok = 0, bus_ok = 0, machine_ok = 0;
};

struct OpcodeResult {
    Tally tally;
    // Stays empty while the cases pass. A difference in the bus cycles alone is only tallied and
    // leaves no text here.
    std::string first_failure;
};

void load_initial_state(const Case &c) {
    power_on_processor();
    for (auto [address, value] : c.initial.ram) gameImage[address] = value;
    cpu.pc = c.initial.pc;
    cpu.s = c.initial.s;
    cpu.a = c.initial.a;
    cpu.x = c.initial.x;
    cpu.y = c.initial.y;
    cpu.p = c.initial.p;
}

// The first difference between the processor and the case's final state, or "".
std::string final_state_difference(uint8_t op, const Case &c) {
    std::string why;
    auto check = [&](const char *what, unsigned got, unsigned want) {
        if (got != want && why.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %X, want %X", what, got, want);
            why = text;
        }
    };
    check("PC", cpu.pc, c.final.pc);
    check("S", cpu.s, c.final.s);
    check("A", cpu.a, c.final.a);
    check("X", cpu.x, c.final.x);
    check("Y", cpu.y, c.final.y);
    check("P", cpu.p, c.final.p);
    for (auto [address, value] : c.final.ram) {
        char what[32];
        std::snprintf(what, sizeof what, "byte at %04X", address);
        check(what, gameImage[address], value);
    }
    if (halts(op) && !nmos6502.halted && why.empty()) why = "did not halt";
    return why;
}

// Each case runs twice: on the recording bus, where the bus cycles are compared, and on the
// machine bus with every address RAM, the path the run loop takes.
OpcodeResult run_opcode(uint8_t op, const std::vector<uint8_t> &bytes) {
    OpcodeResult result;
    CaseReader reader(bytes);
    Case c;
    std::memset(mapper, REGION_RAM, sizeof mapper);
    while (!reader.done()) {
        if (!reader.next(c)) {
            result.first_failure = "the file ends inside a case";
            break;
        }
        load_initial_state(c);
        int accesses = 0;
        int32_t cycles = nmos6502_step_traced(accesses);
        ++result.tally.cases;
        std::string why = final_state_difference(op, c);
        bool state_ok = why.empty();
        // Halting opcodes are excused from the cycle count, and below from the bus comparison.
        bool cycles_ok = halts(op) || cycles == static_cast<int32_t>(c.cycles.size());
        if (state_ok && !cycles_ok) why = "cycle count " + std::to_string(cycles) + ", want " + std::to_string(c.cycles.size());
        // Comparing entry by entry needs one recorded access for each cycle, and no more cycles
        // than the trace can hold. With the count already equal to the case's, one index then
        // serves both lists.
        bool bus_ok = cycles_ok && !halts(op) && accesses == cycles && cycles <= MAX_TRACED_CYCLES;
        for (size_t i = 0; bus_ok && i < c.cycles.size(); ++i) {
            const BusCycle &got = traced_cycles[i], &want = c.cycles[i];
            bus_ok = got.address == want.address && got.value == want.value && got.write == want.write;
        }

        load_initial_state(c);
        int32_t machine_cycles = nmos6502_step();
        std::string machine_why = final_state_difference(op, c);
        // Compared with the traced run, not with the case, so this reports only a difference
        // between the two buses. A count that is wrong on both is caught by the traced run's
        // check.
        if (machine_why.empty() && !halts(op) && machine_cycles != cycles) machine_why = "a different cycle count";
        bool machine_ok = machine_why.empty();
        if (why.empty() && !machine_ok) why = "on the machine bus: " + machine_why;

        result.tally.state_ok += state_ok;
        result.tally.cycles_ok += cycles_ok;
        result.tally.bus_ok += bus_ok;
        result.tally.machine_ok += machine_ok;
        if (!why.empty() && result.first_failure.empty()) result.first_failure = c.name + ": " + why;
    }
    initmapper();
    return result;
}

TEST_F(NmosConformance, EveryOpcodeMatchesTheSingleStepCases) {
    initimage();
    std::vector<std::pair<std::string, Tally>> groups;
    std::vector<int> bus_mismatches;
    for (int op = 0; op < 256; ++op) {
        char name[8];
        std::snprintf(name, sizeof name, "%02x.bin", op);
        std::vector<uint8_t> bytes = read_file(data / "cpu-6502-singlestep" / name);
        ASSERT_FALSE(bytes.empty()) << "missing " << name;
        OpcodeResult r = run_opcode(static_cast<uint8_t>(op), bytes);
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op << " " << nmos_opcode_info[op].mnemonic);
        EXPECT_EQ(r.tally.state_ok, r.tally.cases) << r.first_failure;
        EXPECT_EQ(r.tally.cycles_ok, r.tally.cases) << r.first_failure;
        EXPECT_EQ(r.tally.machine_ok, r.tally.cases) << r.first_failure;

        std::string group = group_of(static_cast<uint8_t>(op));
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto &g) { return g.first == group; });
        if (it == groups.end()) it = groups.insert(groups.end(), {group, Tally{}});
        it->second.cases += r.tally.cases;
        it->second.state_ok += r.tally.state_ok;
        it->second.cycles_ok += r.tally.cycles_ok;
        it->second.bus_ok += r.tally.bus_ok;
        if (!halts(static_cast<uint8_t>(op)) && r.tally.bus_ok != r.tally.cases) bus_mismatches.push_back(op);
    }
    std::printf("Single-step cases whose bus cycles match exactly, by opcode group:\n");
    for (auto &[group, t] : groups) {
        if (group == "halting") {
            std::printf("  %-36s %6d cases, halt and keep their state (the bus is not compared)\n", group.c_str(), t.cases);
            continue;
        }
        std::printf("  %-36s %6d cases, %6.2f %% bus cycles exact\n", group.c_str(), t.cases, 100.0 * t.bus_ok / t.cases);
    }
    if (!bus_mismatches.empty()) {
        std::printf("  opcodes with a bus difference:");
        for (int op : bus_mismatches) std::printf(" %02X", op);
        std::printf("\n");
    }
}

// The instruction lengths of the opcode information table, as the cases step over them.
TEST_F(NmosConformance, InformationTableLengthsMatchTheSteppedPc) {
    for (int op = 0; op < 256; ++op) {
        const NmosOpcodeInfo &info = nmos_opcode_info[op];
        std::string_view m = info.mnemonic;
        if (info.mode == NmosMode::relative || m == "JMP" || m == "JSR" || m == "RTS" || m == "RTI" || m == "BRK" ||
            m == "JAM")
            continue;
        char name[8];
        std::snprintf(name, sizeof name, "%02x.bin", op);
        CaseReader reader(read_file(data / "cpu-6502-singlestep" / name));
        Case c;
        ASSERT_TRUE(reader.next(c));
        EXPECT_EQ(static_cast<uint16_t>(c.final.pc - c.initial.pc), nmos_mode_length(info.mode)) << "opcode " << op;
    }
}
}  // namespace
