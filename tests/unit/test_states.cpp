// Saved states in memory: a state taken mid-run continues exactly as the machine would
// have; damaged, truncated, foreign and newer files are refused with their message and
// leave the machine as it was; SHA-256 against the standard's examples; the rewind ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/random.h"
#include "core/sha256.h"
#include "core/state.h"
#include "core/state_io.h"
#include "harness.h"
#include "host/rewind.h"
#include "host/states.h"

namespace {
// A loop that keeps the processor, the beam, RANDOM and the sound registers busy:
//   loop: LDA $E80A (RANDOM)  STA $E800,X (AUDF/AUDC)  STA $0300,X  INX  CPX #$08
//         BNE +2  LDX #0  JMP loop
void busy_machine() {
    harness::fresh_machine(0x2000);
    harness::poke(0x2000, {0xAD, 0x0A, 0xE8, 0x9D, 0x00, 0xE8, 0x9D, 0x00, 0x03, 0xE8, 0xE0, 0x08,
                           0xD0, 0x02, 0xA2, 0x00, 0x4C, 0x00, 0x20});
    random_seed(99);
}

std::vector<uint8_t> machine_now() {
    std::vector<uint8_t> bytes(STATE_CAPACITY);
    bytes.resize(state_serialise(bytes.data(), bytes.size()));
    return bytes;
}

std::vector<uint8_t> file_now() {
    std::vector<uint8_t> bytes(STATE_CAPACITY + 4096);
    bytes.resize(state_file_encode(bytes.data(), bytes.size(), "test"));
    return bytes;
}

void put_u32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The file's CRC made right again, so that what lies behind it is reached.
void reseal(std::vector<uint8_t> &file) {
    put_u32(file.data() + file.size() - 4, state_checksum(file.data(), file.size() - 4));
}

constexpr size_t BODY = 20 + 160;  // magic, version, length, header length, header

// The sections that came after the first format.
bool optional_section(const std::string &tag) { return tag == "ADMA" || tag == "PKYC"; }

// Where each section's tag sits in a file.
std::vector<std::pair<std::string, size_t>> sections_of(const std::vector<uint8_t> &file) {
    std::vector<std::pair<std::string, size_t>> found;
    for (size_t at = BODY; at + 8 <= file.size() - 4;) {
        uint32_t length = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t{file[at + 7]} << 24;
        found.emplace_back(std::string(reinterpret_cast<const char *>(&file[at]), 4), at);
        at += 8 + length;
    }
    return found;
}

class StateTest : public testing::Test {
protected:
    void SetUp() override {
        cartridge_identity = {};
        busy_machine();
        exec6502(50000);
    }
    void TearDown() override { cartridge_identity = {}; }

    void expect_refused(const std::vector<uint8_t> &file, const std::string &message) {
        std::vector<uint8_t> before = machine_now();
        EXPECT_FALSE(state_file_decode(file.data(), file.size())) << message;
        EXPECT_EQ(state_error(), message);
        EXPECT_TRUE(machine_now() == before) << "the machine changed on: " << message;
    }
};
}  // namespace

TEST_F(StateTest, LoadedStateRunsOnAsTheMachineWould) {
    std::vector<uint8_t> file = file_now();
    exec6502(70000);
    std::vector<uint8_t> expected = machine_now();

    busy_machine();  // somewhere else entirely
    exec6502(1234);
    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    exec6502(70000);
    EXPECT_TRUE(machine_now() == expected);
}

TEST_F(StateTest, RefusedFilesLeaveTheMachineUntouched) {
    std::vector<uint8_t> good = file_now();
    auto changed = [&](auto edit) {
        std::vector<uint8_t> file = good;
        edit(file);
        return file;
    };
    struct Case {
        std::vector<uint8_t> file;
        std::string message;
    };
    std::vector<Case> cases = {
        {{}, "is not a saved state"},
        {changed([](auto &f) { f[0] = 'X'; }), "is not a saved state"},
        {changed([](auto &f) { f.resize(8); }), "is truncated (8 bytes)"},
        {changed([](auto &f) { put_u32(&f[8], 2); }), "was saved by a newer version (state format 2; this one reads 1)"},
        {changed([](auto &f) { put_u32(&f[8], 0); }), "is damaged (format version 0)"},
        {changed([](auto &f) { f.push_back(0); }), "is damaged (1 bytes past its end)"},
        {changed([](auto &f) { f[f.size() - 1] ^= 1; }), "is damaged (checksum)"},
        {changed([](auto &f) { f[30] ^= 0x40; }), "is damaged (checksum)"},  // the program version
        {changed([](auto &f) { put_u32(&f[16], 12), reseal(f); }), "is damaged (header)"},
        {changed([](auto &f) { put_u32(&f[12], 0xFFFFFFFF), reseal(f); }),
         "is damaged (its header gives a length of 4294967295 bytes, more than a state holds; the file has " +
             std::to_string(good.size()) + ")"},
    };
    for (const auto &[tag, at] : sections_of(good)) {
        size_t length = good[at + 4] | good[at + 5] << 8 | good[at + 6] << 16;
        // A flipped byte in the section's tag, its length and the middle of its bytes.
        cases.push_back({changed([at = at](auto &f) { f[at] ^= 0x20; }), "is damaged (checksum)"});
        cases.push_back({changed([at = at](auto &f) { f[at + 4] ^= 0x01; }), "is damaged (checksum)"});
        if (length) cases.push_back({changed([&, at = at](auto &f) { f[at + 8 + length / 2] ^= 0x10; }), "is damaged (checksum)"});
        // The same with the checksum made right: the section walk itself must object.
        // Messages name the tag without the spaces that pad it.
        const std::string name = tag.substr(0, tag.find_last_not_of(' ') + 1);
        // (A section added since the first format may be missing: a state from before it
        // has none, and a renamed one is a section this build does not know.)
        if (!optional_section(tag))
            cases.push_back({changed([at = at](auto &f) { f[at] ^= 0x20, reseal(f); }), "is damaged (section " + name + " missing)"});
        cases.push_back({changed([at = at](auto &f) { put_u32(&f[at + 4], 0x7FFFFFFF), reseal(f); }),
                         "is damaged (section " + name + ": a section length past the end of the file)"});
    }
    for (const Case &c : cases) expect_refused(c.file, c.message);
}

TEST_F(StateTest, ImpossibleValuesAreRefusedAfterAGoodChecksum) {
    std::vector<uint8_t> good = file_now();
    auto sections = sections_of(good);
    auto at_of = [&](const std::string &tag) {
        for (const auto &[t, at] : sections)
            if (t == tag) return at + 8;
        return size_t{0};
    };
    struct Case {
        const char *tag;
        size_t offset;  // within the section
        uint8_t value;
    };
    const Case cases[] = {
        {"MEM ", 65536, 9},          // a region the table cannot hold
        {"CPU ", 31, 7},             // a profile that does not exist
        {"BEAM", 13, 200},           // vcount past 51,200: far beyond the frame
        {"GTIA", 0, 5},              // a trigger neither pressed nor released
        {"POKY", 2, 16},             // a keypad code past 15
        {"RAND", 136, 34},           // the ring's position past its end
        {"PICT", 1, 0x02},           // 512 rows
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = good;
        file[at_of(c.tag) + c.offset] = c.value;
        reseal(file);
        std::string name = c.tag;
        expect_refused(file, "is damaged (section " + name.substr(0, name.find_last_not_of(' ') + 1) + ")");
    }
}

TEST_F(StateTest, EveryTruncationIsRefused) {
    std::vector<uint8_t> good = file_now();
    std::vector<uint8_t> body(good.begin() + BODY, good.end() - 4);
    std::vector<uint8_t> before = machine_now();
    for (size_t length = 0; length < good.size(); ++length) {
        ASSERT_FALSE(state_file_decode(good.data(), length)) << length;
        // The sections alone, cut at the same length, must fail in the walk itself.
        if (length < body.size()) {
            ASSERT_FALSE(state_deserialise(body.data(), length)) << length;
        }
        if (length % 4099 == 0) {
            ASSERT_TRUE(machine_now() == before) << length;
        }
    }
    EXPECT_TRUE(machine_now() == before);
}

namespace {
// The file with the section at `at` (a tag's place, as sections_of gives it) replaced by
// `tag` and `body`, its lengths and checksum made right.
std::vector<uint8_t> with_section(const std::vector<uint8_t> &file, size_t at, size_t old_length, const char *tag,
                                  const std::vector<uint8_t> &body) {
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<long>(at));
    out.insert(out.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), file.begin() + static_cast<long>(at + 8 + old_length), file.end());
    put_u32(&out[12], static_cast<uint32_t>(out.size()));
    reseal(out);
    return out;
}

std::vector<uint8_t> body_of(const std::vector<uint8_t> &file, size_t at) {
    size_t length = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | size_t{file[at + 7]} << 24;
    return {file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length)};
}
}  // namespace

// What lets a state outlive a change of the program: a section longer than this build's
// (a newer build's added field) has its tail ignored; a shorter one (an older build's)
// gives the fields it lacks their power-on values; a section this build does not know is
// skipped, and the sections may come in any order. Each state below must load and run on
// exactly as the state it was made from.
TEST_F(StateTest, SectionsOfAnotherBuildLoadAsFarAsTheyAreKnown) {
    std::vector<uint8_t> good = file_now();
    exec6502(40000);
    std::vector<uint8_t> expected = machine_now();
    auto sections = sections_of(good);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    for (const auto &[tag, at] : sections) {
        std::vector<uint8_t> longer = body_of(good, at);
        longer.insert(longer.end(), {0xA5, 0x5A, 0xFF});
        cases.push_back({tag + " longer", with_section(good, at, body_of(good, at).size(), tag.c_str(), longer)});
    }
    // An unknown section before the first and after the last.
    {
        const size_t first_at = sections.front().second;
        std::vector<uint8_t> prefix = {'N', 'E', 'W', '1', 5, 0, 0, 0, 1, 2, 3, 4, 5};
        std::vector<uint8_t> file(good.begin(), good.begin() + static_cast<long>(first_at));
        file.insert(file.end(), prefix.begin(), prefix.end());
        file.insert(file.end(), good.begin() + static_cast<long>(first_at), good.end() - 4);
        file.insert(file.end(), prefix.begin(), prefix.end());
        file.insert(file.end(), 4, 0);
        put_u32(&file[12], static_cast<uint32_t>(file.size()));
        reseal(file);
        cases.push_back({"unknown sections", file});
    }
    // The sections in the opposite order.
    {
        std::vector<uint8_t> file(good.begin(), good.begin() + BODY);
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
            size_t end = it == sections.rbegin() ? good.size() - 4 : std::prev(it)->second;
            file.insert(file.end(), good.begin() + static_cast<long>(it->second), good.begin() + static_cast<long>(end));
        }
        file.insert(file.end(), 4, 0);
        reseal(file);
        cases.push_back({"reversed", file});
    }
    for (const auto &[what, file] : cases) {
        busy_machine();
        exec6502(777);
        ASSERT_TRUE(state_file_decode(file.data(), file.size())) << what << ": " << state_error();
        exec6502(40000);
        EXPECT_TRUE(machine_now() == expected) << what;
    }
}

// POKEY's section of an older build that had no break-key flag: the flag loads as it is at
// power-on, whatever the machine had; the same state with the flag set loads it set.
TEST_F(StateTest, ShorterSectionGivesTheMissingFieldsTheirPowerOnValues) {
    pokey.break_key_held = true;
    std::vector<uint8_t> good = file_now();
    size_t at = 0;
    for (const auto &[tag, where] : sections_of(good))
        if (tag == "POKY") at = where;
    std::vector<uint8_t> body = body_of(good, at);
    ASSERT_EQ(body.size(), 4u);
    std::vector<uint8_t> older = with_section(good, at, body.size(), "POKY", {body.begin(), body.end() - 1});

    ASSERT_TRUE(state_file_decode(older.data(), older.size())) << state_error();
    EXPECT_FALSE(pokey.break_key_held);
    EXPECT_EQ(pokey.kbcode, body[2]);
    ASSERT_TRUE(state_file_decode(good.data(), good.size())) << state_error();
    EXPECT_TRUE(pokey.break_key_held);
    pokey.break_key_held = false;
}

TEST_F(StateTest, SectionTwiceIsRefused) {
    std::vector<uint8_t> good = file_now();
    auto sections = sections_of(good);
    const auto &[tag, at] = sections[1];
    std::vector<uint8_t> file(good.begin(), good.end() - 4);
    std::vector<uint8_t> body = body_of(good, at);
    file.insert(file.end(), good.begin() + static_cast<long>(at), good.begin() + static_cast<long>(at + 8 + body.size()));
    file.insert(file.end(), 4, 0);
    put_u32(&file[12], static_cast<uint32_t>(file.size()));
    reseal(file);
    expect_refused(file, "is damaged (section CART)");
}

namespace {
enum class Kind : uint8_t { a, b, c };
struct Fields {
    uint8_t u8 = 1;
    int32_t i32 = -2;
    uint64_t u64 = 3;
    bool flag = false;
    Kind kind = Kind::a;
    uint16_t words[2] = {4, 5};
    std::array<uint8_t, 3> bytes = {6, 7, 8};
    template <class Io>
    void serialise(Io &io) {
        io(u8), io(i32), io(u64), io(flag), io(kind), io(words), io(bytes);
    }
};
}  // namespace

// The field lists themselves: every kind of field there and back, a list read from fewer
// bytes than it has, and a flag that is neither 0 nor 1.
TEST(StateFieldsTest, ListsGoBothWaysAndStopWhereTheBytesDo) {
    Fields set{0xF1, -123456, 0x0102030405060708ull, true, Kind::c, {0xBEEF, 0x1234}, {9, 10, 11}};
    uint8_t buffer[64];
    StateWriter out{buffer, sizeof buffer};
    FieldWriter writer{out};
    set.serialise(writer);
    ASSERT_EQ(out.size, 1u + 4 + 8 + 1 + 1 + 4 + 3);
    EXPECT_EQ(buffer[1], 0xC0);  // -123456 little-endian: C0 1D FE FF
    EXPECT_EQ(buffer[4], 0xFF);

    for (size_t length = 0; length <= out.size; ++length) {
        Fields got;
        StateReader in{buffer, length};
        FieldReader reader{in};
        got.serialise(reader);
        EXPECT_FALSE(reader.bad);
        EXPECT_FALSE(in.failed());
        // Each field is the saved one where the bytes reach past it, its own value where not.
        EXPECT_EQ(got.u8, length >= 1 ? set.u8 : 1);
        EXPECT_EQ(got.i32, length >= 5 ? set.i32 : -2);
        EXPECT_EQ(got.u64, length >= 13 ? set.u64 : 3u);
        EXPECT_EQ(got.flag, length >= 14);
        EXPECT_EQ(got.kind, length >= 15 ? Kind::c : Kind::a);
        EXPECT_EQ(got.words[1], length >= 19 ? 0x1234 : 5);
        EXPECT_EQ(got.bytes[2], length >= 22 ? 11 : 8) << length;
    }
    buffer[13] = 2;
    Fields got;
    StateReader in{buffer, out.size};
    FieldReader reader{in};
    got.serialise(reader);
    EXPECT_TRUE(reader.bad);
}

TEST_F(StateTest, AnotherCartridgesStateNamesBoth) {
    cartridge_identity.known = true;
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "alpha.bin");
    cartridge_identity.sha256[0] = 1;
    std::vector<uint8_t> file = file_now();
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "beta.bin");
    cartridge_identity.sha256[0] = 2;
    expect_refused(file, "is of cartridge alpha.bin, not of beta.bin");

    cartridge_identity = {};  // no cartridge yet: the state brings its own
    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    EXPECT_STREQ(cartridge_identity.name, "alpha.bin");
}

TEST_F(StateTest, ControlBytesInAStatesCartridgeNameAreShownAsQuestionMarks) {
    cartridge_identity.known = true;
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "a\x1b]0;x\x07\x1b[2J\r\x7f\x01" "b\xc3\xa9.bin");
    cartridge_identity.sha256[0] = 1;
    std::vector<uint8_t> file = file_now();
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "beta.bin");
    cartridge_identity.sha256[0] = 2;
    const char *safe = "a?]0;x??[2J???b\xc3\xa9.bin";  // bytes from 0x80 up, as in a UTF-8 name, kept
    expect_refused(file, std::string("is of cartridge ") + safe + ", not of beta.bin");

    cartridge_identity = {};
    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    EXPECT_STREQ(cartridge_identity.name, safe);
}

TEST_F(StateTest, BankedBoardComesBackWithItsBanks) {
    std::vector<uint8_t> rom(40960);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(0x10 + i / 0x1000);  // each 4K its own
    initimage();
    initmapper();
    ASSERT_EQ(read_cartridge_bytes(rom.data(), static_cast<uint32_t>(rom.size())).exit_code, 0);
    install_cartridge();
    get6502memory(0x4FF8);  // bank 2 at $4000
    get6502memory(0x5FF9);  // bank 3 at $5000
    std::vector<uint8_t> file = file_now();
    get6502memory(0x4FF6);
    get6502memory(0x5FF6);
    ASSERT_EQ(gameImage[0x4000], 0x10);

    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    EXPECT_EQ(cartridge.board, CART_40K_BANKED);
    EXPECT_EQ(cartridge.bank_4000, 2);
    EXPECT_EQ(cartridge.bank_5000, 3);
    EXPECT_EQ(gameImage[0x4000], 0x12);
    EXPECT_EQ(gameImage[0x5000], 0x17);
    get6502memory(0x4FF7);  // the banks come from the restored board
    EXPECT_EQ(gameImage[0x4000], 0x11);
}

// A watchpoint's mark in the region table is the debugger's: a state holds the region under
// it, and a load leaves the marks of the machine it lands in where they are.
TEST_F(StateTest, WatchpointMarksStayWithTheDebugger) {
    watch_bus_address(0x0300, true);
    std::vector<uint8_t> file = file_now();
    watch_bus_address(0x0300, false);
    watch_bus_address(0xC01A, true);
    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    EXPECT_EQ(mapper[0x0300], REGION_RAM);
    EXPECT_EQ(mapper[0xC01A], REGION_WATCHED);
    watch_bus_address(0xC01A, false);
    EXPECT_EQ(mapper[0xC01A], REGION_GTIA);
}

TEST_F(StateTest, FileWriteLeavesNoBrokenFile) {
    // The process in the name: the whole suite also runs in parallel shuffled copies.
    std::string path = testing::TempDir() + "kiv_state_test_" + std::to_string(getpid()) + ".kivstate";
    ASSERT_TRUE(state_write_file(path.c_str(), "test")) << state_error();
    ASSERT_TRUE(state_read_file(path.c_str())) << state_error();
    std::remove(path.c_str());
    EXPECT_FALSE(state_write_file("/nonexistent-folder/x.kivstate", "test"));
    EXPECT_STREQ(state_error(), "cannot be written");
    EXPECT_FALSE(state_read_file("/nonexistent-folder/x.kivstate"));
    EXPECT_STREQ(state_error(), "cannot be read");
}

TEST(StateChecksumTest, StandardCheckValue) {
    const char *digits = "123456789";
    EXPECT_EQ(state_checksum(reinterpret_cast<const uint8_t *>(digits), 9), 0xCBF43926u);
}

TEST(Sha256Test, StandardExamples) {
    auto hex = [](const std::string &text) {
        auto d = sha256(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        char out[65];
        for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
        return std::string(out);
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(StateTest, RewindRingGivesBackEveryStateItKept) {
    ASSERT_TRUE(rewind_start());
    std::vector<std::vector<uint8_t>> taken;
    for (int frame = 0; frame < 40; ++frame) {
        // States of different lengths: the picture is kept down to its last row that is not
        // blank, and an odd byte makes the length no whole number of words.
        if (gfxdest) gfxdest->line[PICTURE_HEIGHT - 1 - (frame % 5) * 7][frame % 3] = static_cast<uint8_t>(frame + 1);
        taken.push_back(machine_now());
        rewind_push(frame * REWIND_INTERVAL);
        exec6502(29868 * REWIND_INTERVAL);
    }
    EXPECT_EQ(rewind_states(), 40u);
    for (int frame = 39; frame >= 0; frame -= 3) {
        ASSERT_EQ(rewind_back_to(frame * REWIND_INTERVAL + 1), frame * REWIND_INTERVAL);
        ASSERT_TRUE(machine_now() == taken[frame]) << frame;
    }
    EXPECT_EQ(rewind_back_to(-5), 0);  // nothing older: the oldest
    EXPECT_EQ(rewind_states(), 1u);
    EXPECT_LT(rewind_memory_bytes(), size_t{64} << 20);
}

// The band-limited output's own section: a state saved while the channels sound, loaded
// after the machine and the output have gone elsewhere, gives back exactly the samples the
// run from it made (a resync alone would start the filters and the pending steps again).
// Written only while the output runs, so that other runs' states keep their bytes.
TEST_F(StateTest, HighQualitySoundGoesOnFromAStateAsItDid) {
    const auto has_section = [](const std::vector<uint8_t> &file) {
        const auto tags = sections_of(file);
        return std::any_of(tags.begin(), tags.end(), [](const auto &s) { return s.first == "PKHQ"; });
    };
    EXPECT_FALSE(has_section(file_now()));
    pokey_hq_start(beam_cycles(), CPU_CLOCK_HZ, POKEY_HQ_RATE);
    exec6502(30000);
    const auto run_frames = [] {
        std::vector<int16_t> out;
        for (int frame = 0; frame < 6; ++frame) {
            exec6502(CYCLES_PER_FRAME);
            pokey_hq_catch_up(beam_cycles());
            const size_t at = out.size();
            out.resize(at + pokey_hq_queued());
            out.resize(at + pokey_hq_take(out.data() + at, pokey_hq_queued()));
        }
        return out;
    };
    pokey_hq_drop(pokey_hq_queued());
    const std::vector<uint8_t> file = file_now();
    EXPECT_TRUE(has_section(file));
    const std::vector<int16_t> first = run_frames();

    busy_machine();
    exec6502(1234);
    pokey_hq_catch_up(beam_cycles() + 5000);
    ASSERT_TRUE(state_file_decode(file.data(), file.size())) << state_error();
    pokey_hq_drop(pokey_hq_queued());
    const std::vector<int16_t> second = run_frames();
    pokey_hq_stop();

    ASSERT_GT(first.size(), 2000u);
    EXPECT_NE(*std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()));
    EXPECT_TRUE(first == second);
}
