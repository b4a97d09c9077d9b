// The cartridge module on its own: the guess between the two 16 KiB boards, the loader
// that leaves the machine alone when a file is bad, and the 40K board's banks through the
// bus and across a reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/sha256.h"

namespace {

using Image = std::vector<uint8_t>;

void set_start(Image &image, uint16_t start) {
    image[0x3FFE] = start & 0xFF;
    image[0x3FFF] = start >> 8;
}

// A start-up at file offset `at`, linked for `address`: SEI, CLD, LDX #$FF, TXS, thirty
// stores, a JSR to a routine that stores A and returns, then a loop.
void put_startup(Image &image, uint16_t at, uint16_t address) {
    std::vector<uint8_t> code = {0x78, 0xD8, 0xA2, 0xFF, 0x9A};
    for (uint8_t i = 0; i < 30; ++i) code.insert(code.end(), {0x8D, i, 0x06});
    const uint16_t loop = static_cast<uint16_t>(address + code.size() + 3);
    const uint16_t routine = static_cast<uint16_t>(loop + 4);
    code.insert(code.end(), {0x20, uint8_t(routine & 0xFF), uint8_t(routine >> 8), 0xEA,
                             0x4C, uint8_t(loop & 0xFF), uint8_t(loop >> 8), 0x8D, 0x00, 0x06, 0x60});
    std::memcpy(image.data() + at, code.data(), code.size());
}

Image random_image(unsigned seed) {
    std::mt19937 rng(seed);
    Image image(16384);
    for (uint8_t &b : image) b = static_cast<uint8_t>(rng());
    return image;
}

TEST(CartridgeGuess, SixteenKBoardFromTheStartCode) {
    struct Case { const char *what; Image image; CartBoard board; };
    std::vector<Case> cases;

    Image one_chip(16384, 0xFF);  // cc65's way: code from $8000, the rest filled with $FF
    put_startup(one_chip, 0x0010, 0x8010);
    set_start(one_chip, 0x8010);
    cases.push_back({"one-chip start-up in the first half, $FF fill after it", one_chip, CART_16K_ONE_CHIP});

    Image low(one_chip);  // the same start-up entered through the mirror at $4000
    set_start(low, 0x4010);
    cases.push_back({"one-chip start-up entered at $4010", low, CART_16K_ONE_CHIP});

    Image two_chip(16384, 0xEA);  // the raw 16 KiB layout's way: code in the upper half at $8000
    std::memset(two_chip.data(), 0x02, 0x2000);  // and no code in the lower half
    put_startup(two_chip, 0x2010, 0x8010);
    set_start(two_chip, 0x8010);
    cases.push_back({"two-chip start-up in the upper half at $8000", two_chip, CART_16K_TWO_CHIP});

    Image upper(16384, 0xFF);  // start in $A000-$BFFF: both boards show the upper half there
    put_startup(upper, 0x2010, 0xA010);
    set_start(upper, 0xA010);
    cases.push_back({"start at $A010: the same bytes on both boards", upper, CART_16K_TWO_CHIP});

    Image both(16384, 0xEA);  // the same code in both halves cannot be told apart
    put_startup(both, 0x0010, 0x8010);
    put_startup(both, 0x2010, 0x8010);
    set_start(both, 0x8010);
    cases.push_back({"the same start-up in both halves", both, CART_16K_TWO_CHIP});

    Image short_code(16384, 0xFF);  // too little code to go by
    const uint8_t jump_to_ram[] = {0x78, 0x4C, 0x00, 0x06};
    std::memcpy(short_code.data() + 0x10, jump_to_ram, sizeof jump_to_ram);
    set_start(short_code, 0x8010);
    cases.push_back({"a start-up that jumps to RAM at once", short_code, CART_16K_TWO_CHIP});

    Image outside(one_chip);
    set_start(outside, 0xF800);
    cases.push_back({"start outside the cartridge", outside, CART_16K_TWO_CHIP});

    std::ifstream in(KIV_BUILD_DIR "/carts/cart16k.bin", std::ios::binary);
    Image test_cart((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(test_cart.size(), 16384u);
    cases.push_back({"the 16K test cartridge", test_cart, CART_16K_TWO_CHIP});

    for (const Case &c : cases) EXPECT_EQ(guess_16k_board(c.image.data()), c.board) << c.what;
    for (unsigned seed = 1; seed <= 200; ++seed)
        EXPECT_EQ(guess_16k_board(random_image(seed).data()), CART_16K_TWO_CHIP) << "random image, seed " << seed;
}

class CartridgeLoad : public testing::Test {
protected:
    std::string dir = testing::TempDir() + "kiv_cart_" + std::to_string(getpid()) + "_";

    void SetUp() override {
        bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
        requested_cart_board = CART_NONE;
        initmapper();
        initimage();
    }
    void TearDown() override {
        bios_path = nullptr;
        requested_cart_board = CART_NONE;
        initimage();  // no board left behind to switch banks in another test's image
    }
    std::string write(const std::string &name, const Image &data) {
        std::string path = dir + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        return path;
    }
};

// The menu's load: a bad file leaves the running game's image and board as they were.
TEST_F(CartridgeLoad, BadFileLeavesTheMachineUntouched) {
    Image game(32768);
    for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(load_cartridge(write("game.bin", game).c_str()).exit_code, 0);
    memory5200[0x0600] = 0x5A;  // the game's RAM
    Image before(memory5200, memory5200 + sizeof memory5200);

    struct Case { std::string path; int code; const char *message; const char *reason; bool on_stdout; };
    Image bad_type(16 + 8192);
    std::memcpy(bad_type.data(), "CART\0\0\0\x05", 8);
    for (const Case &c : {
             Case{write("odd.bin", Image(8193)), 4, "Cartridge size not 16k or 32k !!!",
                  "is 8193 bytes, not 4/8/16/32/40 KiB", true},
             Case{write("type.car", bad_type), 4, "Cartridge type 5 is not a console cartridge", "", true},
             Case{dir + "missing.bin", 2, "ERROR: Could not open cartridge - check if it's there!", "is not there",
                  false}}) {
        CartLoadResult r = load_cartridge(c.path.c_str());
        EXPECT_EQ(r.exit_code, c.code) << c.path;
        EXPECT_STREQ(r.message, c.message) << c.path;
        EXPECT_STREQ(r.reason, c.reason) << c.path;
        EXPECT_EQ(std::string(r.detail), c.reason[0] ? "kiv5200: cartridge " + c.path + " " + c.reason : "") << c.path;
        EXPECT_EQ(r.on_stdout, c.on_stdout) << c.path;
        EXPECT_EQ(cartridge.board, CART_32K) << c.path;
        EXPECT_TRUE(std::memcmp(before.data(), memory5200, sizeof memory5200) == 0) << c.path;
    }

    Image small(4096, 0x44);
    CartLoadResult r = load_cartridge(write("small.bin", small).c_str());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(cartridge.board, CART_4K);
    EXPECT_EQ(memory5200[0x0600], 0);     // a new game starts from a cleared image
    EXPECT_EQ(memory5200[0x4000], 0);     // nothing of the old one in the window
    EXPECT_EQ(memory5200[0xBFFF], 0x44);
    EXPECT_EQ(memory5200[0xFFFC], before[0xFFFC]);  // and has the BIOS
    std::remove((dir + "game.bin").c_str());
    std::remove((dir + "odd.bin").c_str());
    std::remove((dir + "type.car").c_str());
    std::remove((dir + "small.bin").c_str());
}

// Bank n of the first 16K holds $A0+n everywhere, of the next 16K $B0+n; the fixed 8K $CC.
Image banked_image() {
    Image image(40960, 0xCC);
    for (int bank = 0; bank < 4; ++bank) {
        std::memset(image.data() + bank * 0x1000, 0xA0 + bank, 0x1000);
        std::memset(image.data() + 0x4000 + bank * 0x1000, 0xB0 + bank, 0x1000);
    }
    return image;
}

TEST_F(CartridgeLoad, BankedBoardSwitchesThroughTheBusAndResetsToBankZero) {
    const Image image = banked_image();
    ASSERT_EQ(read_cartridge_bytes(image.data(), static_cast<uint32_t>(image.size())).exit_code, 0);
    install_cartridge();
    ASSERT_EQ(cartridge.board, CART_40K_BANKED);
    EXPECT_EQ(memory5200[0x4000], 0xA0);
    EXPECT_EQ(memory5200[0x5FFF], 0xB0);

    EXPECT_EQ(get6502memory(0x4FF8), 0xA2);  // the read switches, then reads the new bank
    EXPECT_EQ(cartridge.bank_4000, 2);
    EXPECT_EQ(memory5200[0x4000], 0xA2);     // the image holds what the processor reads
    put6502memory(0x5FF9, 0x00);             // a write switches too, whatever its value
    EXPECT_EQ(cartridge.bank_5000, 3);
    EXPECT_EQ(memory5200[0x5000], 0xB3);
    EXPECT_EQ(memory5200[0x4FFF], 0xA2);     // each window on its own
    put6502memory(0x4FF6, 0xFF);
    EXPECT_EQ(memory5200[0x4000], 0xA0);
    EXPECT_EQ(get6502memory(0x4FF5), 0xA0);  // beside the switches, plain ROM
    EXPECT_EQ(cartridge.bank_4000, 0);
    EXPECT_EQ(get6502memory(0x8000), 0xCC);
    EXPECT_EQ(get6502memory(0xBFFF), 0xCC);

    get6502memory(0x4FF9);
    memory5200[0x4010] = 0x77;  // a direct write into the window (INC does this)
    cartridge_reset();
    EXPECT_EQ(cartridge.bank_4000, 0);
    EXPECT_EQ(cartridge.bank_5000, 0);
    EXPECT_EQ(memory5200[0x4010], 0xA0);
    EXPECT_EQ(memory5200[0x5000], 0xB0);
}

TEST_F(CartridgeLoad, OtherBoardsIgnoreTheSwitchAddresses) {
    Image image(32768);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_EQ(read_cartridge_bytes(image.data(), static_cast<uint32_t>(image.size())).exit_code, 0);
    install_cartridge();
    const Image window(memory5200 + 0x4000, memory5200 + 0xC000);
    for (uint16_t a : {0x4FF6, 0x4FF9, 0x5FF7, 0x5FF8}) {
        EXPECT_EQ(get6502memory(a), image[a - 0x4000]);
        put6502memory(a, 0x00);
    }
    EXPECT_TRUE(std::memcmp(window.data(), memory5200 + 0x4000, window.size()) == 0);
}

// The digest is worked out only when asked for, yet always of the bytes as loaded: asked
// for after the image has been laid anew, or after another cartridge's bytes came in.
TEST_F(CartridgeLoad, DigestIsOfTheCartridgeAsLoadedWheneverAskedFor) {
    Image first(32768), second(32768);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 3), second[i] = static_cast<uint8_t>(i * 5);
    ASSERT_EQ(read_cartridge_bytes(first.data(), static_cast<uint32_t>(first.size())).exit_code, 0);
    install_cartridge();
    EXPECT_TRUE(cartridge_sha256() == sha256(first.data(), first.size()));

    ASSERT_EQ(read_cartridge_bytes(second.data(), static_cast<uint32_t>(second.size())).exit_code, 0);
    install_cartridge();
    initimage();
    EXPECT_TRUE(cartridge_sha256() == sha256(second.data(), second.size()));
    cartridge_identity = {};
}

// The loaders print nothing themselves: their progress and warnings reach the host's log
// with its context and a level, their failures come back to the caller.
TEST_F(CartridgeLoad, LoadersLogThroughTheHostAndReturnTheirFailures) {
    struct Line { LogLevel level; std::string text; };
    std::vector<Line> lines;
    const HostSeam saved = host;
    host.log_context = &lines;
    host.log = [](void *context, LogLevel level, const char *message) {
        static_cast<std::vector<Line> *>(context)->push_back({level, message});
    };
    Image car = {'C', 'A', 'R', 'T', 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0};  // 4K, a wrong sum
    car.resize(16 + 4096, 0);
    EXPECT_EQ(read_cartridge_bytes(car.data(), static_cast<uint32_t>(car.size())).exit_code, 0);
    const Image bios(100, 0xEA);
    EXPECT_EQ(select_bios_bytes(bios.data(), static_cast<uint32_t>(bios.size()), "the test's").exit_code, 0);
    const LoadResult empty = select_bios_bytes(bios.data(), 0, "the test's");
    host = saved;

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, LogLevel::warning);
    EXPECT_EQ(lines[0].text, "Warning: cartridge checksum is 00000000, the header says 00000001; loading it anyway");
    EXPECT_EQ(lines[1].level, LogLevel::notice);
    EXPECT_EQ(lines[1].text, "4k cart.");
    EXPECT_EQ(lines[2].level, LogLevel::notice);
    EXPECT_EQ(lines[2].text, "BIOS: the test's");
    EXPECT_EQ(lines[3].level, LogLevel::warning);
    EXPECT_EQ(lines[3].text, "Warning: the BIOS the test's is 100 bytes, not 2048; the rest reads as $FF");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_STREQ(empty.message, "ERROR: the BIOS the test's is empty");
    EXPECT_TRUE(empty.on_stdout);
}

}  // namespace
