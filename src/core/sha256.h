// SHA-256 (FIPS 180-4), for naming a cartridge's contents in a saved state.
// Implemented in sha256.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

std::array<uint8_t, 32> sha256(const uint8_t *data, size_t size);
