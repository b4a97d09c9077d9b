// Fills the memory image with the 2 KiB BIOS at $F800 and a 16 KiB or 32 KiB cartridge.
// Files are raw byte images. Loading writes the image directly so the read-only regions
// can be filled; the fatal errors end the program with their own exit codes.
#include "core/bus/cartridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/bus/memory.h"
#include "core/registers.h"

const char *bios_path = "5200.bin";

namespace {
constexpr int BIOS_SIZE = 2048;
constexpr long CART_16K = 16384;
constexpr long CART_32K = 32768;

// Opens a regular file only: a directory or a FIFO is no cartridge and must not block or
// read as an endless stream.
FILE *open_regular_file(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(path, "rb");
}

void read_bytes(FILE *f, uint16_t base, long count) {
    for (long i = 0; i < count; ++i) {
        int c = std::fgetc(f);
        memory5200[static_cast<uint16_t>(base + i)] = static_cast<uint8_t>(c);  // EOF stores $FF
    }
}
}  // namespace

void initimage() {
    std::memset(memory5200, 0, sizeof memory5200);
    gameImage = memory5200;
}

void loadROM() {
    FILE *f = open_regular_file(bios_path);
    if (!f) {
        std::printf("ERROR: Could not open 5200.bin - check if it's there!\n");
        std::fflush(stdout);
        std::exit(1);
    }
    std::fprintf(stderr, "5200 ROM loaded.\n");
    read_bytes(f, BIOS_BASE, BIOS_SIZE);
    std::fclose(f);
}

void loadCART(const char *name) {
    FILE *f = open_regular_file(name);
    if (!f) {
        std::fprintf(stderr, "ERROR: Could not open cartridge - check if it's there!\n");
        std::exit(2);
    }
    std::fprintf(stderr, "Loading cartridge %s ...\n", name);
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::fprintf(stderr, "File length: %d\n", static_cast<int>(length));
    if (length == CART_16K) {
        std::fprintf(stderr, "16k cart.\n");
        read_bytes(f, 0x6000, CART_16K);
        std::memcpy(memory5200 + 0xA000, memory5200 + 0x8000, 0x2000);
    } else if (length == CART_32K) {
        std::fprintf(stderr, "32k cart.\n");
        read_bytes(f, 0x4000, CART_32K);
    } else {
        std::printf("Cartridge size not 16k or 32k !!!\n");
        std::fflush(stdout);
        std::fclose(f);
        std::exit(4);
    }
    std::fclose(f);
}
