// Fills the memory image with the 2 KiB BIOS at $F800 and the cartridge in $4000-$BFFF, and
// runs the cartridge boards. Loading writes the image directly so that the read-only
// regions can be filled.
//
// The BIOS comes from --bios FILE, else 5200.bin in the current folder, else the project's
// own BIOS built into the program. It is read once, when chosen, so that loading a game
// later cannot fail on it.
//
// Cartridge files are raw images, whose size names the board, or a 16-byte header and the
// image: "CART", the board type and the sum of the image's bytes (both 32-bit big-endian),
// and four unused bytes. The boards, in the cartridge window $4000-$BFFF:
//
//   4K            its 4K four times over $8000-$BFFF; $4000-$7FFF empty (zero)
//   8K            at $8000-$9FFF and again at $A000-$BFFF; $4000-$7FFF empty
//   16K two-chip  at $6000-$9FFF, the upper 8K again at $A000-$BFFF; $4000-$5FFF empty
//   16K one-chip  at $8000-$BFFF and again at $4000-$7FFF
//   32K           at $4000-$BFFF
//   40K           $4000-$4FFF one 4K bank of the first 16K, $5000-$5FFF one of the next
//                 16K, the last 8K at $8000-$9FFF and again at $A000-$BFFF; $6000-$7FFF
//                 empty. A bus access to $4FF6-$4FF9 (or $5FF6-$5FF9) selects bank 0-3.
//
// The memory image always holds what the processor reads: a bank switch copies the chosen
// 4K into its window, so instruction fetch, the renderers and the monitor, which read the
// image directly, see the selected bank. The banks themselves live in cartridge.rom, which no
// processor write reaches; a direct write into a bank window (INC and its kin write the
// image even in ROM) lasts until that window is switched to another bank or the machine
// is reset.
#include "core/bus/cartridge.h"

#include <array>
#include <bitset>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/sha256.h"
#include "core/state_io.h"

// The project's BIOS, assembled from rom/kivbios.s and turned into this array by the build.
extern const uint8_t builtin_bios[];
extern const uint32_t builtin_bios_size;

const char *bios_path = nullptr;
Cartridge cartridge;
CartBoard requested_cart_board = CART_NONE;
CartridgeIdentity cartridge_identity;

namespace {
constexpr uint32_t BIOS_SIZE = 2048;
constexpr const char *LOCAL_BIOS = "5200.bin";
constexpr uint32_t CART_WINDOW_SIZE = 0x8000;
constexpr uint32_t BANK_SIZE = 0x1000;
constexpr uint32_t FILE_MAX = CART_ROM_MAX + CART_HEADER_SIZE;

uint8_t bios_rom[BIOS_SIZE];
bool bios_selected = false;
const char *bios_selected_for = nullptr;

// The cartridge read_cartridge made ready for install_cartridge.
uint8_t scratch_rom[CART_ROM_MAX];
uint32_t scratch_size = 0;
CartBoard scratch_board = CART_NONE;
CartridgeIdentity scratch_identity;

// The whole file as read, header included.
uint8_t file_bytes[FILE_MAX];

struct BoardInfo {
    CartBoard board;
    const char *name;       // for --cart-type and messages
    uint32_t size;
    uint32_t header_type;   // the number a "CART" header gives it
    const char *announce;   // the progress line that names it
};

constexpr std::array<BoardInfo, 6> boards = {{
    {CART_4K, "4k", 4096, 20, "4k cart."},
    {CART_8K, "8k", 8192, 19, "8k cart."},
    {CART_16K_TWO_CHIP, "16k-two-chip", 16384, 6, "16k cart."},
    {CART_16K_ONE_CHIP, "16k-one-chip", 16384, 16, "16k one-chip cart."},
    {CART_32K, "32k", 32768, 4, "32k cart."},
    {CART_40K_BANKED, "40k", 40960, 7, "40k bank-switched cart."},
}};

const BoardInfo *board_info(CartBoard board) {
    for (const BoardInfo &b : boards)
        if (b.board == board) return &b;
    return nullptr;
}

// What a path is when it is not a regular file, in words that follow its name.
const char *not_regular_kind(mode_t mode) {
    return S_ISDIR(mode) ? "is a folder"
         : S_ISFIFO(mode) ? "is not a regular file (a FIFO)"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "is not a regular file (a device)"
         : S_ISSOCK(mode) ? "is not a regular file (a socket)"
         : "is not a regular file";
}

// Opens a regular file only: a directory or a FIFO is no cartridge and must not block or
// read as an endless stream. The file is opened first, without waiting (a FIFO opens at
// once), and what was opened is checked, so a file swapped for a FIFO after a check of its
// path cannot block the read. When it cannot, `why` says what the file is instead, in words
// that follow its name ("is a folder").
FILE *open_regular_file(const char *path, char *why, size_t why_size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int open_error = errno;
        // Only for the message: what the path is tells a missing file, an unreachable one, a
        // socket (which open refuses) and an unreadable one apart.
        struct stat st {};
        if (open_error == ENOENT || open_error == ENOTDIR) std::snprintf(why, why_size, "is not there");
        else if (stat(path, &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) std::snprintf(why, why_size, "is not there");
            else std::snprintf(why, why_size, "cannot be reached (%s)", std::strerror(errno));
        } else if (!S_ISREG(st.st_mode)) std::snprintf(why, why_size, "%s", not_regular_kind(st.st_mode));
        else std::snprintf(why, why_size, "cannot be read (%s)", std::strerror(open_error));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::snprintf(why, why_size, "cannot be reached (%s)", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(why, why_size, "%s", not_regular_kind(st.st_mode));
        close(fd);
        return nullptr;
    }
    // A regular file's reads never wait; the flag goes for the reads' sake all the same.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        std::snprintf(why, why_size, "cannot be read (%s)", std::strerror(errno));
        close(fd);
    }
    return f;
}

// The size of an open file, 0 when it cannot be told.
uint64_t file_size(FILE *f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Bytes past the end of a file that shrank while it was read are stored as $FF, the
// end-of-file indication cut to a byte, as the byte-by-byte loaders always did.
void read_into(FILE *f, uint8_t *to, uint32_t count) {
    size_t got = std::fread(to, 1, count, f);
    if (got < count) std::memset(to + got, 0xFF, count - got);
}

uint32_t read_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A failure's second line: the file named and what is wrong with it.
void name_in_detail(CartLoadResult &r, const char *name) {
    if (r.reason[0]) std::snprintf(r.detail, sizeof r.detail, "kiv5200: cartridge %s %s", name, r.reason);
}

[[gnu::format(printf, 3, 4)]] CartLoadResult failure(int code, bool on_stdout, const char *format, ...) {
    CartLoadResult r;
    r.exit_code = code;
    r.on_stdout = on_stdout;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(r.message, sizeof r.message, format, args);
    va_end(args);
    return r;
}

// ---- The 16 KiB board guess ----

// Lengths of the documented NMOS 6502 instructions; 0 for every other opcode and for BRK,
// which no cartridge's start-up code runs into.
constexpr std::array<uint8_t, 256> documented_length = {
    //       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    /* 0x */ 0, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 0, 3, 3, 0,
    /* 1x */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
    /* 2x */ 3, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* 3x */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
    /* 4x */ 1, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* 5x */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
    /* 6x */ 1, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* 7x */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
    /* 8x */ 0, 2, 0, 0, 2, 2, 2, 0, 1, 0, 1, 0, 3, 3, 3, 0,
    /* 9x */ 2, 2, 0, 0, 2, 2, 2, 0, 1, 3, 1, 0, 0, 3, 0, 0,
    /* Ax */ 2, 2, 2, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* Bx */ 2, 2, 0, 0, 2, 2, 2, 0, 1, 3, 1, 0, 3, 3, 3, 0,
    /* Cx */ 2, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* Dx */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
    /* Ex */ 2, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,
    /* Fx */ 2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,
};

constexpr uint8_t OP_JSR = 0x20, OP_RTI = 0x40, OP_JMP = 0x4C, OP_RTS = 0x60, OP_JMP_INDIRECT = 0x6C;
constexpr bool is_branch(uint8_t op) { return (op & 0x1F) == 0x10; }

// How far the walk from the start address goes: enough to pass a start-up's first calls.
// Code counts as found only when the walk met this many instructions in the cartridge:
// random bytes manage a run of them with a chance of about (151/256)^24, 3 in a million.
constexpr int WALK_INSTRUCTIONS = 256;
constexpr int WALK_PENDING = 64;
constexpr int CODE_FOUND_AFTER = 24;

enum class StartCode { bad, unknown, found };

// The byte a 16 KiB image shows at a cartridge address on one of the two boards.
uint8_t byte_on_16k_board(const uint8_t *image, bool one_chip, uint16_t address) {
    if (one_chip) return image[address & 0x3FFF];
    if (address < 0x6000) return 0;
    if (address < 0xA000) return image[address - 0x6000];
    return image[address - 0x8000];
}

// Follows the code from the start address on one board, through jumps, calls and both ways
// of every branch: bad when it meets an opcode no start-up runs, found when it met only
// documented instructions and enough of them. Paths that leave the cartridge window (into
// RAM or the BIOS) or return are not followed further.
StartCode walk_start_code(const uint8_t *image, bool one_chip, uint16_t start) {
    std::bitset<CART_WINDOW_SIZE> seen;
    std::array<uint16_t, WALK_PENDING> pending{};
    int pending_count = 0;
    int walked = 0;
    pending[pending_count++] = start;
    while (pending_count > 0 && walked < WALK_INSTRUCTIONS) {
        uint32_t pc = pending[--pending_count];
        while (walked < WALK_INSTRUCTIONS) {
            if (pc < CART_BASE || pc + 2 >= CART_BASE + CART_WINDOW_SIZE) break;
            if (seen[pc - CART_BASE]) break;
            seen[pc - CART_BASE] = true;
            ++walked;
            const uint8_t op = byte_on_16k_board(image, one_chip, static_cast<uint16_t>(pc));
            const uint8_t length = documented_length[op];
            if (length == 0) return StartCode::bad;
            const uint16_t operand = static_cast<uint16_t>(
                byte_on_16k_board(image, one_chip, static_cast<uint16_t>(pc + 1)) |
                byte_on_16k_board(image, one_chip, static_cast<uint16_t>(pc + 2)) << 8);
            if (op == OP_RTS || op == OP_RTI || op == OP_JMP_INDIRECT) break;
            if (op == OP_JMP) {
                pc = operand;
                continue;
            }
            if (op == OP_JSR || is_branch(op)) {
                const uint16_t other = op == OP_JSR
                    ? static_cast<uint16_t>(pc + 3)
                    : static_cast<uint16_t>(pc + 2 + static_cast<int8_t>(operand & 0xFF));
                if (pending_count < WALK_PENDING) pending[pending_count++] = other;
                pc = op == OP_JSR ? operand : pc + 2;
                continue;
            }
            pc += length;
        }
    }
    return walked >= CODE_FOUND_AFTER ? StartCode::found : StartCode::unknown;
}

// ---- Layout and banks ----

void clear_window() { std::memset(memory5200 + CART_BASE, 0, CART_WINDOW_SIZE); }

void copy_to_image(uint16_t at, const uint8_t *from, uint32_t count) {
    std::memcpy(memory5200 + at, from, count);
}

void show_bank_4000() { copy_to_image(0x4000, cartridge.rom + cartridge.bank_4000 * BANK_SIZE, BANK_SIZE); }
void show_bank_5000() { copy_to_image(0x5000, cartridge.rom + 0x4000 + cartridge.bank_5000 * BANK_SIZE, BANK_SIZE); }

void lay_out_cartridge() {
    clear_window();
    switch (cartridge.board) {
    case CART_4K:
        for (uint16_t at = 0x8000; at < 0xC000; at += 0x1000) copy_to_image(at, cartridge.rom, 0x1000);
        break;
    case CART_8K:
        copy_to_image(0x8000, cartridge.rom, 0x2000);
        copy_to_image(0xA000, cartridge.rom, 0x2000);
        break;
    case CART_16K_TWO_CHIP:
        copy_to_image(0x6000, cartridge.rom, 0x4000);
        copy_to_image(0xA000, cartridge.rom + 0x2000, 0x2000);
        break;
    case CART_16K_ONE_CHIP:
        copy_to_image(0x4000, cartridge.rom, 0x4000);
        copy_to_image(0x8000, cartridge.rom, 0x4000);
        break;
    case CART_32K:
        copy_to_image(0x4000, cartridge.rom, 0x8000);
        break;
    case CART_40K_BANKED:
        show_bank_4000();
        show_bank_5000();
        copy_to_image(0x8000, cartridge.rom + 0x8000, 0x2000);
        copy_to_image(0xA000, cartridge.rom + 0x8000, 0x2000);
        break;
    case CART_NONE:
        break;
    }
}

// Decides the board of a file from its first bytes and length, and where its image starts.
CartLoadResult choose_board(const uint8_t *file, uint64_t length, CartBoard &board, uint32_t &offset) {
    offset = 0;
    board = CART_NONE;
    const bool has_header = length >= 4 && std::memcmp(file, "CART", 4) == 0;
    uint64_t data_length = length;
    if (has_header) {
        if (length < CART_HEADER_SIZE)
            return failure(4, true, "Cartridge header cut short: %u of %d bytes", static_cast<unsigned>(length),
                           CART_HEADER_SIZE);
        const uint32_t type = read_be32(file + 4);
        for (const BoardInfo &b : boards)
            if (b.header_type == type) board = b.board;
        if (board == CART_NONE)
            return failure(4, true, "Cartridge type %" PRIu32 " is not a console cartridge", type);
        offset = CART_HEADER_SIZE;
        data_length = length - CART_HEADER_SIZE;
        if (requested_cart_board == CART_NONE && data_length != cart_board_size(board))
            return failure(4, true, "Cartridge type %" PRIu32 " (%s) holds %" PRIu32 " bytes, but %llu follow "
                           "the header", type, cart_board_name(board), cart_board_size(board),
                           static_cast<unsigned long long>(data_length));
    }
    if (requested_cart_board != CART_NONE) {
        if (data_length != cart_board_size(requested_cart_board))
            return failure(4, true, "Cartridge of %llu bytes does not fit --cart-type %s (%" PRIu32 " bytes)",
                           static_cast<unsigned long long>(data_length), cart_board_name(requested_cart_board),
                           cart_board_size(requested_cart_board));
        if (has_header && board != requested_cart_board)
            machine_log(LogLevel::warning, "--cart-type %s in place of the header's %s",
                        cart_board_name(requested_cart_board), cart_board_name(board));
        board = requested_cart_board;
        return {};
    }
    if (has_header) return {};
    for (const BoardInfo &b : boards)
        if (b.size == length && b.board != CART_16K_ONE_CHIP) board = b.board;
    if (board == CART_NONE) {
        // The first line is the one scripts have always matched; the second says what loads,
        // short enough for the menu's alert.
        CartLoadResult r = failure(4, true, "Cartridge size not 16k or 32k !!!");
        int at = std::snprintf(r.reason, sizeof r.reason, "is %llu bytes, not",
                               static_cast<unsigned long long>(length));
        uint32_t last = 0;
        for (const BoardInfo &b : boards) {
            if (b.size == last) continue;
            at += std::snprintf(r.reason + at, sizeof r.reason - at, "%s%" PRIu32, last ? "/" : " ", b.size / 1024);
            last = b.size;
        }
        std::snprintf(r.reason + at, sizeof r.reason - at, " KiB");
        return r;
    }
    return {};
}

// The checks and the board choice on a whole file in file_bytes, leaving the image in the
// scratch cartridge.
CartLoadResult take_file(const char *name, uint64_t length) {
    CartBoard board;
    uint32_t offset;
    CartLoadResult r = choose_board(file_bytes, length, board, offset);
    if (r.exit_code != 0) {
        name_in_detail(r, name);
        return r;
    }
    const uint32_t size = cart_board_size(board);
    std::memcpy(scratch_rom, file_bytes + offset, size);
    if (offset == CART_HEADER_SIZE) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) sum += scratch_rom[i];
        const uint32_t stated = read_be32(file_bytes + 8);
        if (sum != stated)
            machine_log(LogLevel::warning, "Warning: cartridge checksum is %08" PRIX32 ", the header says %08" PRIX32
                                           "; loading it anyway", sum, stated);
    } else if (board == CART_16K_TWO_CHIP && requested_cart_board == CART_NONE) {
        board = guess_16k_board(scratch_rom);
    }
    scratch_board = board;
    scratch_size = size;
    machine_log(LogLevel::notice, "%s", board_info(board)->announce);
    return {};
}
}  // namespace

// ---- The BIOS ----

namespace {
// The BIOS's size told when it is not 2 KiB: it still runs, but is seldom what was meant (an
// image of a larger ROM, or one cut short).
void warn_of_bios_size(const char *name, uint64_t size) {
    if (size < BIOS_SIZE)
        machine_log(LogLevel::warning, "Warning: the BIOS %s is %llu bytes, not %u; the rest reads as $FF", name,
                    static_cast<unsigned long long>(size), BIOS_SIZE);
    else if (size > BIOS_SIZE)
        machine_log(LogLevel::warning, "Warning: the BIOS %s is %llu bytes, not %u; only its first %u are used", name,
                    static_cast<unsigned long long>(size), BIOS_SIZE, BIOS_SIZE);
}

LoadResult empty_bios(const char *name) {
    bios_selected = false;
    return failure(1, true, "ERROR: the BIOS %s is empty", name);
}
}  // namespace

LoadResult select_bios() {
    bios_selected = true;
    bios_selected_for = bios_path;
    FILE *f = nullptr;
    const char *name = bios_path;
    char why[128];
    if (bios_path) {
        f = open_regular_file(bios_path, why, sizeof why);
        if (!f) {
            bios_selected = false;
            LoadResult r = failure(1, true, "ERROR: Could not open %s - check if it's there!", bios_path);
            std::snprintf(r.detail, sizeof r.detail, "kiv5200: BIOS %s %s", bios_path, why);
            return r;
        }
        if (file_size(f) == 0) {
            std::fclose(f);
            return empty_bios(bios_path);
        }
        machine_log(LogLevel::notice, "BIOS: %s", bios_path);
    } else if ((f = open_regular_file(LOCAL_BIOS, why, sizeof why)) != nullptr && file_size(f) != 0) {
        name = LOCAL_BIOS;
        machine_log(LogLevel::notice, "BIOS: %s in the current folder", LOCAL_BIOS);
    } else {
        struct stat st {};
        const char *note = f ? " (5200.bin here is empty)"
                         : stat(LOCAL_BIOS, &st) == 0 ? " (5200.bin here cannot be read)" : "";
        if (f) std::fclose(f);
        machine_log(LogLevel::notice, "BIOS: the project's own, built in%s", note);
        std::memset(bios_rom, 0xFF, sizeof bios_rom);
        std::memcpy(bios_rom, builtin_bios, builtin_bios_size < BIOS_SIZE ? builtin_bios_size : BIOS_SIZE);
        return {};
    }
    // A short file leaves $FF (the end-of-file indication cut to a byte) in the rest; only
    // the first 2 KiB of a longer one are read.
    warn_of_bios_size(name, file_size(f));
    read_into(f, bios_rom, BIOS_SIZE);
    std::fclose(f);
    return {};
}

LoadResult select_bios_bytes(const uint8_t *bytes, uint32_t size, const char *name) {
    bios_selected = true;
    bios_selected_for = bios_path;
    if (size == 0) return empty_bios(name);
    machine_log(LogLevel::notice, "BIOS: %s", name);
    warn_of_bios_size(name, size);
    std::memset(bios_rom, 0xFF, sizeof bios_rom);
    std::memcpy(bios_rom, bytes, size < BIOS_SIZE ? size : BIOS_SIZE);
    return {};
}

void initimage() {
    cartridge_sha256();  // an owed digest is of the bytes about to go
    std::memset(memory5200, 0, sizeof memory5200);
    gameImage = memory5200;
    cartridge.board = CART_NONE;
    cartridge.rom_size = 0;
    cartridge.bank_4000 = cartridge.bank_5000 = 0;
}

LoadResult loadROM() {
    if (!bios_selected || bios_selected_for != bios_path) {
        LoadResult r = select_bios();
        if (r.exit_code != 0) return r;
    }
    machine_log(LogLevel::info, "5200 ROM loaded.");
    std::memcpy(memory5200 + BIOS_BASE, bios_rom, BIOS_SIZE);
    return {};
}

// ---- Boards ----

bool cart_board_from_name(std::string_view name, CartBoard &board) {
    for (const BoardInfo &b : boards) {
        if (name == b.name) {
            board = b.board;
            return true;
        }
    }
    return false;
}

const char *cart_board_name(CartBoard board) {
    const BoardInfo *b = board_info(board);
    return b ? b->name : "none";
}

uint32_t cart_board_size(CartBoard board) {
    const BoardInfo *b = board_info(board);
    return b ? b->size : 0;
}

// The start address at $BFFE is the file's last two bytes on both boards. The two-chip
// layout is the one raw 16 KiB images have always had, so it stays unless the image shows
// otherwise: the one-chip board is chosen when the code from the start address is found on
// that board (at least CODE_FOUND_AFTER documented instructions, nothing else) and is bad
// on the two-chip board. A one-chip image linked for $8000 starts in its first half, where
// the two-chip board shows the second half, or zeros below $6000.
CartBoard guess_16k_board(const uint8_t *image) {
    const uint16_t start = static_cast<uint16_t>(image[0x3FFE] | image[0x3FFF] << 8);
    if (walk_start_code(image, true, start) == StartCode::found &&
        walk_start_code(image, false, start) == StartCode::bad)
        return CART_16K_ONE_CHIP;
    return CART_16K_TWO_CHIP;
}

// ---- Loading ----

CartLoadResult read_cartridge(const char *path) {
    char why[sizeof CartLoadResult::reason];
    FILE *f = open_regular_file(path, why, sizeof why);
    if (!f) {
        CartLoadResult r = failure(2, false, "ERROR: Could not open cartridge - check if it's there!");
        std::snprintf(r.reason, sizeof r.reason, "%s", why);
        name_in_detail(r, path);
        return r;
    }
    machine_log(LogLevel::info, "Loading cartridge %s ...", path);
    const uint64_t length = file_size(f);
    machine_log(LogLevel::info, "File length: %lld", static_cast<long long>(length));
    // No board holds more than FILE_MAX bytes: of a longer file only the header is read,
    // for the message.
    read_into(f, file_bytes, length <= FILE_MAX ? static_cast<uint32_t>(length) : CART_HEADER_SIZE);
    std::fclose(f);
    const char *slash = std::strrchr(path, '/');
    std::snprintf(scratch_identity.name, sizeof scratch_identity.name, "%s", slash ? slash + 1 : path);
    return take_file(path, length);
}

CartLoadResult read_cartridge_bytes(const uint8_t *file, uint32_t length) {
    std::memcpy(file_bytes, file, length <= FILE_MAX ? length : CART_HEADER_SIZE);
    std::snprintf(scratch_identity.name, sizeof scratch_identity.name, "(in memory)");
    return take_file(scratch_identity.name, length);
}

void install_cartridge() {
    cartridge.board = scratch_board;
    cartridge.rom_size = scratch_size;
    std::memcpy(cartridge.rom, scratch_rom, scratch_size);
    cartridge.bank_4000 = cartridge.bank_5000 = 0;
    lay_out_cartridge();
    cartridge_identity = scratch_identity;
    cartridge_identity.known = true;
    cartridge_identity.sha256_owed = true;  // of cartridge.rom, which keeps the bytes as loaded
}

const std::array<uint8_t, 32> &cartridge_sha256() {
    if (cartridge_identity.sha256_owed) {
        cartridge_identity.sha256 = sha256(cartridge.rom, cartridge.rom_size);
        cartridge_identity.sha256_owed = false;
    }
    return cartridge_identity.sha256;
}

CartLoadResult load_cartridge(const char *path) {
    CartLoadResult r = read_cartridge(path);
    if (r.exit_code != 0) return r;
    initimage();
    r = loadROM();
    if (r.exit_code == 0) install_cartridge();
    return r;
}

CartLoadResult loadCART(const char *name) {
    CartLoadResult r = read_cartridge(name);
    if (r.exit_code == 0) install_cartridge();
    return r;
}

// ---- Running ----

void cartridge_power_on() {
    cartridge_sha256();  // an owed digest is of the bytes about to go
    cartridge = Cartridge{};
}

void cartridge_reset() {
    cartridge.bank_4000 = cartridge.bank_5000 = 0;
    if (cartridge.board == CART_40K_BANKED) {
        show_bank_4000();
        show_bank_5000();
    }
}

uint8_t cartridge_bank_access(uint16_t address) {
    if (cartridge.board == CART_40K_BANKED) {
        const uint8_t bank = static_cast<uint8_t>((address & 0x0F) - 0x06);
        if (address < 0x5000) {
            if (bank != cartridge.bank_4000) {
                cartridge.bank_4000 = bank;
                show_bank_4000();
            }
        } else if (bank != cartridge.bank_5000) {
            cartridge.bank_5000 = bank;
            show_bank_5000();
        }
    }
    return gameImage[address];
}

void cartridge_save_state(StateWriter &out) { state_section_save(out, cartridge); }

// The image already shows the banks the state was saved with: only the board's own record
// comes back here, after the digest of the cartridge as loaded is made, should a state
// still ask for it.
bool cartridge_load_state(StateReader &in, bool apply) {
    if (apply) cartridge_sha256();
    return state_section_load(in, apply, cartridge);
}
