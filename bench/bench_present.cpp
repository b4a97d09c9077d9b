// The cost of presenting a frame on a scaled screen, into a memory bitmap standing in for
// the screen: 8-bit (what the X11 driver would convert), each band enlarged and blitted,
// and 32-bit (the desktop's own format), the enlargement written straight into the screen's
// rows as it is into the X11 window's shared image. Each frame of the first case differs
// from the last in every row, so no band is skipped (the copy of the new frame into the
// picture is counted too); the second case is a frame that changed nothing.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/machine.h"
#include "host/host.h"
#include "host/present.h"

namespace {
void present_frames(benchmark::State &state, bool every_band_changes) {
    const int scale = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    BITMAP *host_screen = screen;
    BITMAP *scaled_screen = create_bitmap_ex(depth, NARROW_COLUMNS * scale, SHOWN_ROWS * scale);
    screen = scaled_screen;
    prepare_scaled_picture(NARROW_COLUMNS, scale, depth);
    BITMAP *frames[2] = {create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT),
                         create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT)};
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            putpixel(frames[0], x, y, (x ^ y) & 0xFF);
            putpixel(frames[1], x, y, (x + y * 3) & 0xFF);
        }
    }
    for (int y = 0; y < PICTURE_HEIGHT; ++y) std::memcpy(gfxdest->line[y], frames[0]->line[y], PICTURE_WIDTH);
    present_picture(gfxdest);
    int next = 1;
    for (auto _ : state) {
        if (every_band_changes) {
            for (int y = 0; y < SHOWN_ROWS; ++y) std::memcpy(gfxdest->line[y], frames[next]->line[y], PICTURE_WIDTH);
            next ^= 1;
        }
        present_picture(gfxdest);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(frames[0]);
    destroy_bitmap(frames[1]);
    prepare_scaled_picture(PICTURE_WIDTH, 1, 8);
    screen = host_screen;
    destroy_bitmap(scaled_screen);
}

void BM_PresentScaled(benchmark::State &state) { present_frames(state, true); }
void BM_PresentScaledUnchanged(benchmark::State &state) { present_frames(state, false); }
}  // namespace

BENCHMARK(BM_PresentScaled)
    ->ArgNames({"scale", "depth"})
    ->ArgsProduct({{2, 3, 4, 6}, {8, 32}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentScaledUnchanged)->ArgNames({"scale", "depth"})->Args({4, 32})->Unit(benchmark::kMicrosecond);
