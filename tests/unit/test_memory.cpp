// The region table and the bus: write protection, unmapped reads, chip page decoding.
#include <gtest/gtest.h>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"

namespace {
class BusTest : public testing::Test {
protected:
    // Tests write into the global gameImage, so the image and region table are set up again before
    // each one; the checks for 0 rely on that.
    void SetUp() override {
        initimage();
        initmapper();
    }
};

TEST_F(BusTest, RegionTableMatchesTheAddressMap) {
    struct Case { uint16_t address; uint8_t region; };
    // Addresses sit on both sides of the region edges, where an off-by-one would show: $4FF5 is
    // still ROM, $4FF6 to $4FF9 are bank switches, and $4FFA is ROM again.
    for (Case c : {Case{0x0000, REGION_RAM}, {0x3FFF, REGION_RAM}, {0x4000, REGION_ROM},
                   {0x4FF5, REGION_ROM}, {0x4FF6, REGION_CART_BANKS}, {0x4FF9, REGION_CART_BANKS},
                   {0x4FFA, REGION_ROM}, {0x5FF6, REGION_CART_BANKS}, {0x5FF9, REGION_CART_BANKS},
                   {0xBFFF, REGION_ROM}, {0xC000, REGION_GTIA}, {0xC0FF, REGION_GTIA},
                   {0xC100, REGION_UNMAPPED}, {0xD3FF, REGION_UNMAPPED}, {0xD400, REGION_ANTIC},
                   {0xD4FF, REGION_ANTIC}, {0xD500, REGION_UNMAPPED}, {0xE7FF, REGION_UNMAPPED},
                   {0xE800, REGION_POKEY}, {0xE8FF, REGION_POKEY}, {0xE900, REGION_UNMAPPED},
                   {0xF7FF, REGION_UNMAPPED}, {0xF800, REGION_ROM}, {0xFFFF, REGION_ROM}}) {
        EXPECT_EQ(mapper[c.address], c.region) << std::hex << c.address;
    }
}

TEST_F(BusTest, StoresToCartridgeAndBiosAreIgnored) {
    // The starting bytes go directly into the image because a store through the bus would be
    // ignored here. They differ from $99 and from each other, so a store that got through would be
    // seen.
    gameImage[0x8000] = 0x11;
    gameImage[0xFFFC] = 0x22;
    put6502memory(0x8000, 0x99);
    put6502memory(0xFFFC, 0x99);
    EXPECT_EQ(get6502memory(0x8000), 0x11);
    EXPECT_EQ(get6502memory(0xFFFC), 0x22);
}

TEST_F(BusTest, RamStoresLand) {
    put6502memory(0x1234, 0x5A);
    EXPECT_EQ(gameImage[0x1234], 0x5A);
    EXPECT_EQ(get6502memory(0x1234), 0x5A);
}

TEST_F(BusTest, UnmappedReadIsReportedAndWriteIgnored) {
    for (uint16_t address : {0xC100, 0xD500}) {
        // Capture starts anew for each address, so err holds the report of one read only, such as
        // "Invalid read, address C100".
        testing::internal::CaptureStderr();
        uint8_t v = get6502memory(address);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(v, UNMAPPED_READ_VALUE);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Invalid read, address %4X\n", address);
        EXPECT_EQ(err, expected);
    }
    put6502memory(0xC100, 0x77);
    EXPECT_EQ(gameImage[0xC100], 0);
}
}  // namespace
