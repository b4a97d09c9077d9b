// The rewind ring: a state every few frames, kept as the newest state whole and, behind it,
// each older one as its difference from the next (XOR, zero runs left out). Stepping back
// undoes the differences one by one; the oldest fall out when the ring is full. Nothing is
// allocated once rewind_start has run. Implemented in rewind.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int REWIND_INTERVAL = 8;                      // frames between two states
inline constexpr size_t REWIND_RING_BYTES = size_t{48} << 20;  // the differences' share

// Allocates the ring on first use and empties it; false when the memory cannot be had.
bool rewind_start();
// Adds the machine as it is now as the state of `frame` (later than any in the ring).
void rewind_push(int64_t frame);
// Loads the newest state at or before `frame`, or the oldest there is, dropping every later
// one; returns its frame, or -1 when the ring is empty.
int64_t rewind_back_to(int64_t frame);

size_t rewind_states();        // states held, the newest included
int64_t rewind_oldest_frame(); // -1 when empty
size_t rewind_memory_bytes();  // everything the ring has allocated
