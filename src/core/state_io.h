// The two ends of a saved state's byte stream, for the modules that write and read their
// own part of it: little-endian integers and byte blocks into a fixed buffer, and out of
// one with every read checked against its end. Header only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct StateWriter {
    uint8_t *data;
    size_t capacity;
    size_t size = 0;
    bool overflow = false;

    void bytes(const void *from, size_t count) {
        if (count > capacity - size) {
            overflow = true;
            return;
        }
        std::memcpy(data + size, from, count);
        size += count;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }

private:
    void le(uint64_t v, int count) {
        uint8_t b[8];
        for (int i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes(b, static_cast<size_t>(count));
    }
};

// Reads past the end give zeros and mark the reader failed; a module's loader checks
// failed() (or lets the caller do it) before it trusts what it read.
struct StateReader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool short_read = false;

    const uint8_t *bytes(size_t count) {
        if (count > size - at) {
            short_read = true;
            at = size;
            return nullptr;
        }
        const uint8_t *p = data + at;
        at += count;
        return p;
    }
    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool failed() const { return short_read; }
    bool at_end() const { return at == size; }

private:
    uint64_t le(int count) {
        const uint8_t *p = bytes(static_cast<size_t>(count));
        uint64_t v = 0;
        if (p)
            for (int i = 0; i < count; ++i) v |= uint64_t{p[i]} << (8 * i);
        return v;
    }
};

// Every module with machine state has a pair: save writes its part; load reads it back and
// checks it, and stores it only when `apply` is set, so that a whole state can be checked
// before anything changes. Load returns false for a part that no machine could have.
using StateSave = void (*)(StateWriter &out);
using StateLoad = bool (*)(StateReader &in, bool apply);
