// The two ends of a saved state's byte stream, for the modules that write and read their
// own part of it: little-endian integers and byte blocks into a fixed buffer, and out of
// one with every read checked against its end; and over them the field lists through
// which each module saves and loads its section with one piece of code. Header only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// ---- Field lists -------------------------------------------------------------------------
// A module lists its section's fields once, in the order the section holds them, in a
// function template over the direction:
//
//     template <class Io> void serialise(Io &io) { io(irqen); io(irqst); io(kbcode); }
//
// and the same list saves (FieldWriter) and loads (FieldReader). A field is written as its
// type's little-endian bytes; a flag and an enum as one byte; an array (a C array or a
// std::array) element by element. Read back, a section shorter than the list leaves the
// fields past its end as the loader had them, which are their reset values (the loader
// reads into a state made fresh); bytes past the list are ignored. So a field added at the
// end of a list loads from an older state as its reset value, and an older build reads a
// newer state's section as far as it knows it.

template <class T>
inline constexpr bool is_std_array = false;
template <class T, size_t N>
inline constexpr bool is_std_array<std::array<T, N>> = true;

template <class T>
constexpr size_t state_field_size() {
    if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) == 1, "an enum in a state is one byte");
        return 1;
    } else {
        static_assert(std::is_integral_v<T>, "a state field is an integer, a flag, an enum or an array of them");
        return sizeof(T);
    }
}

struct FieldWriter {
    static constexpr bool loading = false;
    StateWriter &out;

    template <class T>
    void operator()(T &field) {
        if constexpr (std::is_array_v<T> || is_std_array<T>) {
            if constexpr (sizeof field[0] == 1 && !std::is_same_v<std::remove_cvref_t<decltype(field[0])>, bool>)
                out.bytes(&field[0], sizeof field);
            else
                for (auto &element : field) (*this)(element);
        } else {
            constexpr size_t size = state_field_size<T>();
            uint64_t v;
            if constexpr (std::is_same_v<T, bool>) v = field ? 1 : 0;
            else if constexpr (std::is_enum_v<T>) v = static_cast<uint8_t>(field);
            else v = static_cast<std::make_unsigned_t<T>>(field);
            uint8_t b[8];
            for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
            out.bytes(b, size);
        }
    }
    // A block whose length the section says elsewhere (a queue of samples, a ROM): `bytes`
    // where a loader takes it as it lies, `block` where it reads it into a field.
    void bytes(const void *from, size_t count) { out.bytes(from, count); }
    void block(const void *from, size_t count) { out.bytes(from, count); }
};

struct FieldReader {
    static constexpr bool loading = true;
    StateReader &in;
    bool bad = false;  // a flag read as neither 0 nor 1

    template <class T>
    void operator()(T &field) {
        if constexpr (std::is_array_v<T> || is_std_array<T>) {
            constexpr bool whole = sizeof field[0] == 1 && !std::is_same_v<std::remove_cvref_t<decltype(field[0])>, bool>;
            if (whole && sizeof field <= left()) std::memcpy(&field[0], in.bytes(sizeof field), sizeof field);
            else
                for (auto &element : field) (*this)(element);
        } else {
            constexpr size_t size = state_field_size<T>();
            if (size > left()) {  // the section ends before this field: it keeps its reset value
                in.at = in.size;
                return;
            }
            const uint8_t *b = in.bytes(size);
            uint64_t v = 0;
            for (size_t i = 0; i < size; ++i) v |= uint64_t{b[i]} << (8 * i);
            if constexpr (std::is_same_v<T, bool>) {
                bad = bad || v > 1;
                field = v != 0;
            } else if constexpr (std::is_enum_v<T>) {
                field = static_cast<T>(v);
            } else {
                field = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
            }
        }
    }
    // A block whose length the section says elsewhere: null where the section ends first,
    // which, unlike a missing field, no machine's section does.
    const uint8_t *bytes(size_t count) { return count <= left() ? in.bytes(count) : nullptr; }
    // The same into a field: a section that ends first is bad.
    void block(void *to, size_t count) {
        if (const uint8_t *from = bytes(count)) {
            std::memcpy(to, from, count);
            return;
        }
        bad = true;
        in.at = in.size;
    }
    size_t left() const { return in.size - in.at; }
};

// A section that is one struct of fields with a serialise list and a valid() check, and
// whose loaded form simply replaces the live one: saved from `live`; loaded into a fresh
// struct (its reset values), checked, and copied over `live` only when `apply` is set.
template <class State>
void state_section_save(StateWriter &out, State &live) {
    FieldWriter io{out};
    live.serialise(io);
}

template <class State>
bool state_section_load(StateReader &in, bool apply, State &live) {
    State loaded;
    FieldReader io{in};
    loaded.serialise(io);
    if (io.bad || !loaded.valid()) return false;
    if (apply) live = loaded;
    return true;
}

// Every module with machine state has a pair: save writes its part; load reads it back and
// checks it, and stores it only when `apply` is set, so that a whole state can be checked
// before anything changes. Load returns false for a part that no machine could have. Both
// are the module's one field list, through the two functions above or its own code where
// the section holds more than fields (the memory's region runs, the picture's rows).
using StateSave = void (*)(StateWriter &out);
using StateLoad = bool (*)(StateReader &in, bool apply);
