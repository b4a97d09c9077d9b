// Reading a whole file that may be anything: only a regular file is read (a FIFO, a
// device or a folder is refused without being waited on), and only up to the cap of its
// kind, so that no file can hang the program or take its memory. Implemented in
// safe_read.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The most each kind of file may hold; the README's Files section lists them.
inline constexpr size_t SETTINGS_FILE_CAP = 1 << 20;        // 1 MiB
inline constexpr size_t JOYSTICK_FILE_CAP = 1 << 20;        // 1 MiB
inline constexpr size_t INPUT_SCRIPT_CAP = 16u << 20;       // 16 MiB
inline constexpr size_t SYMBOLS_FILE_CAP = 16u << 20;       // 16 MiB

enum class ReadProblem : uint8_t { none, missing, not_regular, too_large, unreadable };

struct SafeRead {
    ReadProblem problem = ReadProblem::none;
    int error = 0;   // errno, for unreadable
    size_t cap = 0;  // the cap it was read under, for too_large
};

// The whole file into `out` (replaced). False, with the problem, when it is not read.
bool safe_read_file(const char *path, size_t cap, std::string &out, SafeRead &r);
// Into a buffer of `capacity` bytes, which is also the cap: `size` bytes were read.
bool safe_read_into(const char *path, uint8_t *buffer, size_t capacity, size_t &size, SafeRead &r);

// Why, for a message: "no such file", "not a regular file", "larger than 1 MiB", or the
// system's reason. Good until the next call.
const char *safe_read_reason(const SafeRead &r);
