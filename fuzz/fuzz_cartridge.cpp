// Fuzz target: the cartridge loader on file contents of every size and header, then the
// 40K board's bank switches. A load must end in success or in one of the loader's messages
// with exit code 4, and a loaded cartridge must be laid out as its board says.
//
//   0      the --cart-type in force: 0 none, 1-6 the boards
//   1      the file's length: 0 the rest of the input as it is; else a board's size (bits
//          4-2 pick it), one more (bits 1-0 = 1) or one less (2), and 16 more (bit 7) for
//          a header
//   2..    the file's first bytes, repeated to the length; after a load, the same bytes
//          drive bus accesses to the switch addresses
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"

namespace {
constexpr uint32_t FILE_LIMIT = CART_ROM_MAX + CART_HEADER_SIZE + 1;
constexpr CartBoard board_choices[] = {CART_NONE, CART_4K, CART_8K, CART_16K_TWO_CHIP,
                                       CART_16K_ONE_CHIP, CART_32K, CART_40K_BANKED};
constexpr uint32_t board_sizes[] = {4096, 8192, 16384, 32768, 40960};
uint8_t file[FILE_LIMIT];

[[noreturn]] void fail(const char *what, const char *message) {
    std::fprintf(stdout, "fuzz_cartridge: %s: \"%s\"\n", what, message);
    std::fflush(stdout);
    std::abort();
}

// Whether a message is one the loader documents, with the numbers it may hold.
bool documented(const char *m) {
    char again[256];
    unsigned a = 0, b = 0, c = 0;
    unsigned long long n = 0;
    char name[32] = "";
    if (std::strcmp(m, "Cartridge size not 16k or 32k !!!") == 0) return true;
    // A pattern matches when the numbers it reads print the message back exactly.
    if (std::sscanf(m, "Cartridge type %u is not a console cartridge", &a) == 1) {
        std::snprintf(again, sizeof again, "Cartridge type %u is not a console cartridge", a);
        if (std::strcmp(again, m) == 0) return true;
    }
    if (std::sscanf(m, "Cartridge header cut short: %u of 16 bytes", &a) == 1) {
        std::snprintf(again, sizeof again, "Cartridge header cut short: %u of 16 bytes", a);
        if (a >= 4 && a < 16 && std::strcmp(again, m) == 0) return true;
    }
    if (std::sscanf(m, "Cartridge type %u (%31[^)]) holds %u bytes, but %llu follow the header", &a, name, &b,
                    &n) == 4) {
        std::snprintf(again, sizeof again, "Cartridge type %u (%s) holds %u bytes, but %llu follow the header", a,
                      name, b, n);
        CartBoard board;
        if (std::strcmp(again, m) == 0 && cart_board_from_name(name, board) && cart_board_size(board) == b && n != b)
            return true;
    }
    if (std::sscanf(m, "Cartridge of %llu bytes does not fit --cart-type %31s (%u bytes)", &n, name, &c) == 3) {
        std::snprintf(again, sizeof again, "Cartridge of %llu bytes does not fit --cart-type %s (%u bytes)", n,
                      name, c);
        CartBoard board;
        if (std::strcmp(again, m) == 0 && cart_board_from_name(name, board) && cart_board_size(board) == c && n != c)
            return true;
    }
    return false;
}

// The byte the board shows at an address of the window after install, banks as they are.
int expected_byte(uint16_t address) {
    const uint32_t off = address - 0x4000u;
    switch (cartridge.board) {
    case CART_4K: return address >= 0x8000 ? cartridge.rom[address & 0x0FFF] : 0;
    case CART_8K: return address >= 0x8000 ? cartridge.rom[address & 0x1FFF] : 0;
    case CART_16K_TWO_CHIP:
        if (address < 0x6000) return 0;
        return address < 0xA000 ? cartridge.rom[address - 0x6000] : cartridge.rom[address - 0x8000];
    case CART_16K_ONE_CHIP: return cartridge.rom[address & 0x3FFF];
    case CART_32K: return cartridge.rom[off];
    case CART_40K_BANKED:
        if (address < 0x5000) return cartridge.rom[cartridge.bank_4000 * 0x1000 + (address & 0x0FFF)];
        if (address < 0x6000) return cartridge.rom[0x4000 + cartridge.bank_5000 * 0x1000 + (address & 0x0FFF)];
        if (address < 0x8000) return 0;
        return cartridge.rom[0x8000 + (address & 0x1FFF)];
    case CART_NONE: return -1;
    }
    return -1;
}

void check_window(const char *when) {
    for (uint32_t a = 0x4000; a < 0xC000; ++a)
        if (memory5200[a] != expected_byte(static_cast<uint16_t>(a))) fail("window differs from the board", when);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *verbose = std::getenv("KIV_FUZZ_VERBOSE");
    if (!verbose || std::strcmp(verbose, "1") != 0) {
        if (FILE *null_stream = std::fopen("/dev/null", "w")) stderr = null_stream;
    }
    initmapper();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    requested_cart_board = board_choices[data[0] % 7];
    const uint8_t *body = data + 2;
    const size_t body_size = size - 2;
    const uint8_t shape = data[1];
    uint32_t length;
    if (shape == 0) {
        length = static_cast<uint32_t>(body_size < FILE_LIMIT ? body_size : FILE_LIMIT);
    } else {
        constexpr int deltas[4] = {0, 1, -1, 0};
        length = static_cast<uint32_t>(static_cast<int>(board_sizes[((shape >> 2) & 7) % 5]) + deltas[shape & 3]) +
                 (shape & 0x80 ? CART_HEADER_SIZE : 0);
    }
    for (uint32_t i = 0; i < length; ++i) file[i] = body_size ? body[i % body_size] : 0;

    initimage();
    CartLoadResult r = read_cartridge_bytes(file, length);
    if (r.exit_code != 0) {
        if (r.exit_code != 4 || !r.on_stdout) fail("a load of bytes failed other than with code 4", r.message);
        if (!documented(r.message)) fail("undocumented message", r.message);
        return 0;
    }
    if (r.message[0] != '\0') fail("a good load has a message", r.message);
    install_cartridge();
    if (cartridge.board == CART_NONE || cartridge.rom_size != cart_board_size(cartridge.board)) fail("board", "after install");
    if (requested_cart_board != CART_NONE && cartridge.board != requested_cart_board) fail("board", "not the one asked");
    if (memory5200[0xBFFF] != cartridge.rom[cartridge.rom_size - 1]) fail("$BFFF", "is not the image's last byte");
    check_window("after install");

    // Bank switches through the bus, by reads and by writes, then a reset.
    for (size_t i = 0; i < body_size && i < 64; ++i) {
        const uint16_t address = static_cast<uint16_t>((body[i] & 0x10 ? 0x5FF6 : 0x4FF6) + (body[i] & 3));
        if (body[i] & 0x80) put6502memory(address, body[i]);
        else get6502memory(address);
    }
    check_window("after bank switches");
    cartridge_reset();
    if (cartridge.bank_4000 != 0 || cartridge.bank_5000 != 0) fail("banks", "not 0 after a reset");
    check_window("after a reset");
    return 0;
}
