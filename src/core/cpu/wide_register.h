// A register of the processors' fused loops: a byte or a word kept in a full host register
// and wrapped wherever it changes, so that reading it (an index into the image above all)
// takes no zero-extension, and the compiler can drop a wrap it sees cannot happen.
#pragma once
#include <cstddef>

template <class T>
struct Wide {
    static constexpr size_t MASK = static_cast<T>(~T{0});
    size_t v;
    [[gnu::always_inline]] operator size_t() const { return v; }
    [[gnu::always_inline]] Wide &operator=(size_t x) { v = x & MASK; return *this; }
    [[gnu::always_inline]] Wide &operator++() { v = (v + 1) & MASK; return *this; }
    [[gnu::always_inline]] Wide &operator--() { v = (v - 1) & MASK; return *this; }
    [[gnu::always_inline]] size_t operator++(int) {
        const size_t old = v;
        ++*this;
        return old;
    }
    [[gnu::always_inline]] Wide &operator+=(size_t x) { v = (v + x) & MASK; return *this; }
    [[gnu::always_inline]] Wide &operator&=(size_t x) { v &= x; return *this; }
    [[gnu::always_inline]] Wide &operator|=(size_t x) { v = (v | x) & MASK; return *this; }
    [[gnu::always_inline]] Wide &operator^=(size_t x) { v = (v ^ x) & MASK; return *this; }
    [[gnu::always_inline]] Wide &operator>>=(int n) { v >>= n; return *this; }
};
