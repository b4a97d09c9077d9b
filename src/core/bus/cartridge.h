// The BIOS and the cartridge: choosing and loading the BIOS, reading cartridge files (raw
// images or files with a 16-byte "CART" header), the cartridge boards and how each lays its
// ROM into the memory image, and the bank switching of the 40K board. Implemented in
// cartridge.cpp.
#pragma once
#include <cstdint>
#include <string_view>
#include <array>
#include <cstdint>

// ---- The BIOS ----

// --bios FILE, or null: then 5200.bin in the current folder, else the built-in BIOS.
extern const char *bios_path;

// Reads the BIOS that bios_path chooses into the BIOS store and logs which one it is. A
// --bios file that cannot be opened or is empty is an error of exit code 1, naming it, and
// leaves the choice to be made again. The program calls this before any window opens;
// loadROM calls it when nobody has.
struct LoadResult;
LoadResult select_bios();
// A BIOS image handed over in memory (a front end without files): as a --bios file of
// those bytes, named `name` in the messages; none is an error of exit code 1.
LoadResult select_bios_bytes(const uint8_t *bytes, uint32_t size, const char *name);
void initimage();     // clears the memory image and forgets the cartridge board
LoadResult loadROM();  // copies the selected BIOS to $F800-$FFFF

// ---- Cartridge boards ----

enum CartBoard : uint8_t {
    CART_NONE,          // nothing loaded (or an image written directly, as tests do)
    CART_4K,
    CART_8K,
    CART_16K_TWO_CHIP,  // the raw 16 KiB layout: $6000-$9FFF, upper half again at $A000
    CART_16K_ONE_CHIP,  // $8000-$BFFF, mirrored at $4000-$7FFF
    CART_32K,
    CART_40K_BANKED,    // two windows of four 4K banks each, and a fixed 8K
};

inline constexpr uint32_t CART_ROM_MAX = 40960;
inline constexpr int CART_HEADER_SIZE = 16;

// The image size of each board.
uint32_t cart_board_size(CartBoard board);

// The cartridge's machine state, its saved section ("CART") and its values at power-on: the
// board, its ROM as the file held it, and the banks the 40K board shows (0-3 each; both 0
// after a reset). To add a field: declare it here with its power-on value, and add
// io(field) at the end of serialise (a state saved before it then loads it as that value).
struct Cartridge {
    CartBoard board = CART_NONE;
    uint32_t rom_size = 0;
    uint8_t rom[CART_ROM_MAX] = {};
    uint8_t bank_4000 = 0;  // bank of the first 16K shown at $4000-$4FFF
    uint8_t bank_5000 = 0;  // bank of the next 16K shown at $5000-$5FFF

    template <class Io>
    void serialise(Io &io) {
        io(board), io(rom_size);
        io.block(rom, rom_size < CART_ROM_MAX ? rom_size : CART_ROM_MAX);
        io(bank_4000), io(bank_5000);
    }
    bool valid() const {
        return board <= CART_40K_BANKED && rom_size == cart_board_size(board) && bank_4000 <= 3 &&
               bank_5000 <= 3;
    }
};
extern Cartridge cartridge;

// --cart-type NAME: the board for the next cartridge loaded, CART_NONE to decide from the
// header or the size.
extern CartBoard requested_cart_board;

// "4k", "8k", "16k-two-chip", "16k-one-chip", "32k", "40k".
bool cart_board_from_name(std::string_view name, CartBoard &board);
const char *cart_board_name(CartBoard board);

// The board a raw 16 KiB image was made for, from the code at its start address.
CartBoard guess_16k_board(const uint8_t *image);

// ---- Loading ----

// A load that went wrong, and the exit code the command line ends with for it: for a
// cartridge 2 for a file that cannot be opened or read, 4 for a bad size, type or header;
// 1 for a BIOS that cannot be had. Some have a second line after the first (which scripts
// match): the file named and what is wrong with it, "kiv5200: cartridge FILE is a folder".
// The program prints both on the stream named and ends with the code; the core prints
// nothing of it.
struct LoadResult {
    int exit_code = 0;       // 0: loaded
    char message[200] = "";  // the error line without its newline
    char reason[160] = "";   // what is wrong, in words that follow the file's name, or empty
    char detail[4400] = "";  // the second line, or empty: the file's path and the reason
    bool on_stdout = false;  // the size, type and header errors go to standard output
};
using CartLoadResult = LoadResult;

// Reads a cartridge file into the scratch cartridge and decides its board; the machine is
// not touched. The progress lines ("Loading cartridge", "File length", the board) are
// logged as it reads.
CartLoadResult read_cartridge(const char *path);
// The same on bytes already in memory (the whole file, header included).
CartLoadResult read_cartridge_bytes(const uint8_t *file, uint32_t length);
// Makes the scratch cartridge the machine's: board, ROM, banks 0, and its layout written
// into $4000-$BFFF of the memory image.
void install_cartridge();

// For the menu: a new game, committed only when its file is good. On success the image is
// cleared and gets the BIOS and the cartridge (initimage, loadROM, install_cartridge), and
// the caller resets the machine (machine_reset); on failure the machine is untouched and
// the result says why (the host's report_load_error prints it where the command line would).
CartLoadResult load_cartridge(const char *path);

// The command line's load: read_cartridge, then install_cartridge when the file is good.
CartLoadResult loadCART(const char *name);

// ---- Running ----

// An empty slot (cartridge as declared); the identity of the last cartridge stays, its
// digest worked out first if it is owed, as initimage leaves it.
void cartridge_power_on();
// Banks back to 0, as the console's reset leaves the board.
void cartridge_reset();
// A bus access (read or write) to $4FF6-$4FF9 or $5FF6-$5FF9. On the 40K board it selects
// a bank; the result is the byte the processor reads there afterwards.
uint8_t cartridge_bank_access(uint16_t address);
// Which cartridge is in: its file name without folders and the SHA-256 of its bytes, so
// that a saved state can tell whether it belongs to the running game.
inline constexpr int CARTRIDGE_NAME_SIZE = 64;
struct CartridgeIdentity {
    bool known = false;                // false until a cartridge (or a state) is loaded
    char name[CARTRIDGE_NAME_SIZE] = {};
    std::array<uint8_t, 32> sha256 = {};
    // A cartridge just installed has its digest worked out when it is first asked for
    // (only saved states ask), not at every start.
    bool sha256_owed = false;
};
extern CartridgeIdentity cartridge_identity;
// cartridge_identity's digest, worked out first if it is owed.
const std::array<uint8_t, 32> &cartridge_sha256();

// The cartridge's part of a saved state: the board and its bank registers. The boards so
// far have no registers, so the section is empty; a board with banks writes them here.
struct StateWriter;
struct StateReader;
void cartridge_save_state(StateWriter &out);
bool cartridge_load_state(StateReader &in, bool apply);
