// The core on its own, as a front end without a window would drive it: it links kivcore
// alone, hands the cartridge over in memory, runs 600 frames and writes the last finished
// picture's 240 screen rows (384 console colour bytes each) to the file named second.
#include <cstdio>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/machine.h"

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    std::vector<uint8_t> cartridge(CART_ROM_MAX + CART_HEADER_SIZE);
    FILE *in = std::fopen(argv[1], "rb");
    if (!in) return 2;
    cartridge.resize(std::fread(cartridge.data(), 1, cartridge.size(), in));
    std::fclose(in);
    if (machine_load_bios().exit_code != 0) return 1;
    if (machine_insert_cartridge_bytes(cartridge.data(), static_cast<uint32_t>(cartridge.size())).exit_code != 0) return 1;
    for (int frame = 0; frame < 600; ++frame) machine_run_frame();
    FILE *out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    for (int y = 0; y < SCREEN_ROWS; ++y) std::fwrite(picture_finished()->line[y], 1, PICTURE_WIDTH, out);
    return std::fclose(out) == 0 ? 0 : 2;
}
