// Saved states: the whole machine as bytes, and back. A state holds every module's part
// (see the list in machine.h) as a tagged section with its length; a state file adds a
// magic, the format version, its own length, the program version, the cartridge's name and
// SHA-256, and a CRC-32 over everything before it. Loading checks all of a state before it
// changes anything. Implemented in state.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/state_io.h"

inline constexpr uint32_t STATE_FORMAT_VERSION = 1;
// Room for the largest state: the image, the region table in its worst runs, the picture.
inline constexpr size_t STATE_CAPACITY = 512 * 1024;

// The machine's sections alone, as the rewind ring keeps them: the size written, or 0 when
// `capacity` is too small.
size_t state_serialise(uint8_t *out, size_t capacity);
// Checks every section, then applies them all; false (and nothing changed) for a state no
// machine could be in.
bool state_deserialise(const uint8_t *data, size_t size);

// A whole state file in memory: the size, or 0 when `capacity` is too small.
size_t state_file_encode(uint8_t *out, size_t capacity, const char *program_version);
// Checks a whole state file and, when all of it is good, loads it. On failure the machine
// is untouched and state_error() says why, as a phrase after the file's name ("is damaged
// (checksum)").
bool state_file_decode(const uint8_t *data, size_t size);

// The largest state file: the preamble, the header, the largest state and the CRC.
inline constexpr size_t STATE_FILE_CAPACITY = STATE_CAPACITY + 184;

// Why the last encode, decode or the front end's file read or write failed.
const char *state_error();
// For the front end's files (host/states.h): the phrase state_error() gives next.
void state_report_error(const char *phrase);

// The file's CRC-32 (the common one, reflected, polynomial $EDB88320).
uint32_t state_checksum(const uint8_t *data, size_t size);
