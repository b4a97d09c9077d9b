// The saved-state format and its file image. Sections follow one another, each a four-letter
// tag, a 32-bit length and the module's bytes (this build writes them in a fixed order;
// it reads them in any, skips a tag it does not know, and hands each module its section
// whatever its length, see state_io.h); a file is
//
//   "KIVSTATE"  u32 format version  u32 file length  u32 header length (160)
//   program version (64 bytes)  cartridge SHA-256 (32)  cartridge name (64)
//   the sections  u32 CRC-32 of everything before it
//
// all little-endian, names NUL-padded. Loading reads the format version before anything
// else, so that a newer file is named as such rather than as damaged.
#include "core/state.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/antic_dma.h"
#include "core/chips/beam.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/machine.h"
#include "core/random.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

namespace {
// A section added after the thirteen of the first format is not required: a state written
// before it has none and loads it as its reset values (its loader reads an empty section).
struct Section {
    char tag[5];
    StateSave save;
    StateLoad load;
    // Each section of the first format is required. One added since is not: a file from
    // before it has none, and loading leaves that part of the machine as it is.
    bool required;
    // A section written only while this returns true (null: always).
    bool (*written)() = nullptr;
};

// The sound model's timeline runs on the beam clock, which its section follows.
void sound_save(StateWriter &out) { pokeysnd_save_state(out, beam_cycles()); }
// The high-quality output starts again from the sound model's registers the state brings;
// its own section, where the file has one, then puts it back exactly as it was.
bool sound_load(StateReader &in, bool apply) {
    if (!pokeysnd_load_state(in, apply, beam_cycles())) return false;
    if (apply) pokey_hq_resync(beam_cycles());
    return true;
}

// Written in this order and applied in it, whatever order a file has them in.
constexpr Section sections[] = {
    {"MEM ", memory_save_state, memory_load_state, true},
    {"CART", cartridge_save_state, cartridge_load_state, true},
    {"CPU ", cpu_save_state, cpu_load_state, true},
    {"NMOS", nmos6502_save_state, nmos6502_load_state, true},
    {"ANTC", antic_save_state, antic_load_state, true},
    {"BEAM", beam_save_state, beam_load_state, true},
    {"ADMA", antic_dma_save_state, antic_dma_load_state, false},  // before SND, whose timeline reads its clock
    {"GTIA", gtia_save_state, gtia_load_state, true},
    {"POKY", pokey_save_state, pokey_load_state, true},
    {"PKYC", pokey_counters_save_state, pokey_counters_load_state, false},
    {"SND ", sound_save, sound_load, true},
    // Only while the output runs, so that a run without it (the classic stream, --wav, the
    // headless program's states) writes the same bytes as before the section was added.
    {"PKHQ", pokey_hq_save_state, pokey_hq_load_state, false, pokey_hq_running},
    {"RAND", random_save_state, random_load_state, true},
    {"PLAY", playfield_save_state, playfield_load_state, true},
    {"PMG ", pmg_save_state, pmg_load_state, true},
    {"PICT", picture_save_state, picture_load_state, true},
};
constexpr size_t SECTION_COUNT = std::size(sections);

constexpr char MAGIC[8] = {'K', 'I', 'V', 'S', 'T', 'A', 'T', 'E'};
constexpr size_t VERSION_FIELD_SIZE = 64;
constexpr uint32_t HEADER_SIZE = VERSION_FIELD_SIZE + 32 + CARTRIDGE_NAME_SIZE;
constexpr size_t PREAMBLE_SIZE = sizeof MAGIC + 3 * 4;  // magic, version, length, header length
constexpr size_t CRC_SIZE = 4;
constexpr size_t FILE_CAPACITY = STATE_CAPACITY + PREAMBLE_SIZE + HEADER_SIZE + CRC_SIZE;
static_assert(FILE_CAPACITY == STATE_FILE_CAPACITY);

char error_text[400];

// printf's checks apply to every message passed here.
[[gnu::format(printf, 1, 2)]] bool fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
    return false;
}

// Eight tables, so that eight bytes go through at a time: table[k][n] is the CRC of byte n
// followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables crc_tables = [] {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    return t;
}();

// Standard CRC-32, with the register inverted at the start and end; no bytes give 0. For the nine
// ASCII digits "123456789" the first loop takes eight, the second takes the 9, and the result is
// $CBF43926.
uint32_t crc32(const uint8_t *data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t lo = c ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16 |
                           uint32_t{data[i + 3]} << 24);
        // The first byte has seven more after it in the group, so it uses table 7, and the last
        // uses table 0. Only the first four bytes mix with the old CRC, which is 32 bits wide.
        c = crc_tables[7][lo & 0xFF] ^ crc_tables[6][(lo >> 8) & 0xFF] ^ crc_tables[5][(lo >> 16) & 0xFF] ^
            crc_tables[4][lo >> 24] ^ crc_tables[3][data[i + 4]] ^ crc_tables[2][data[i + 5]] ^
            crc_tables[1][data[i + 6]] ^ crc_tables[0][data[i + 7]];
    }
    for (; i < size; ++i) c = crc_tables[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_u32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t *at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Where each of this build's sections lies in the state: null for one it does not have.
struct SectionSpan {
    const uint8_t *body;
    uint32_t length;
};
using SectionSpans = std::array<SectionSpan, SECTION_COUNT>;

// A tag as messages name it: without the spaces that pad it to four letters, and, as a
// tag this build does not know may be any four bytes, with '?' for a byte that is no
// printable character.
struct TagText {
    char text[5];
    explicit TagText(const void *tag) {
        const auto *b = static_cast<const uint8_t *>(tag);
        int n = 4;
        while (n > 0 && b[n - 1] == ' ') --n;
        for (int i = 0; i < n; ++i) text[i] = b[i] >= 0x20 && b[i] < 0x7F ? static_cast<char>(b[i]) : '?';
        text[n] = '\0';
    }
};

// Finds every section, skipping those this build does not know (a newer build's).
bool find_sections(const uint8_t *data, size_t size, SectionSpans &spans) {
    spans = {};
    StateReader in{data, size};
    while (!in.at_end()) {
        const uint8_t *tag = in.bytes(4);
        uint32_t length = in.u32();
        if (in.failed()) return fail("is damaged (bytes after the last section)");
        const uint8_t *body = in.bytes(length);
        size_t known = 0;
        while (known < SECTION_COUNT && std::memcmp(tag, sections[known].tag, 4) != 0) ++known;
        if (!body) return fail("is damaged (section %s: a section length past the end of the file)", TagText(tag).text);
        if (known == SECTION_COUNT) continue;
        if (spans[known].body) return fail("is damaged (section %s)", TagText(tag).text);
        spans[known] = {body, length};
    }
    return true;
}

// One pass over this build's sections, in its order: checking only, or applying.
bool walk_sections(const SectionSpans &spans, bool apply) {
    for (size_t i = 0; i < SECTION_COUNT; ++i) {
        const Section &s = sections[i];
        if (!spans[i].body) {
            if (s.required) return fail("is damaged (section %s missing)", TagText(s.tag).text);
            continue;
        }
        StateReader part{spans[i].body, spans[i].length};
        if (!s.load(part, apply) || part.failed()) return fail("is damaged (section %s)", TagText(s.tag).text);
    }
    return true;
}

// A name field as text, whatever it holds: a crafted state's control bytes and DEL become
// '?', so that the name quoted in a message or a window's title cannot drive the terminal.
void copy_name(char *to, const uint8_t *field, size_t size) {
    std::memcpy(to, field, size);
    to[size - 1] = '\0';
    for (char *c = to; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
}
}  // namespace

size_t state_serialise(uint8_t *out, size_t capacity) {
    StateWriter w{out, capacity};
    for (const Section &s : sections) {
        if (s.written && !s.written()) continue;
        w.bytes(s.tag, 4);
        size_t length_at = w.size;
        w.u32(0);
        s.save(w);
        if (w.overflow) return 0;
        put_u32(out + length_at, static_cast<uint32_t>(w.size - length_at - 4));
    }
    return w.overflow ? 0 : w.size;
}

bool state_deserialise(const uint8_t *data, size_t size) {
    SectionSpans spans;
    return find_sections(data, size, spans) && walk_sections(spans, false) && walk_sections(spans, true);
}

size_t state_file_encode(uint8_t *out, size_t capacity, const char *program_version) {
    size_t head = PREAMBLE_SIZE + HEADER_SIZE;
    if (capacity < head + CRC_SIZE) return 0;
    size_t body = state_serialise(out + head, capacity - head - CRC_SIZE);
    if (body == 0) return 0;
    size_t total = head + body + CRC_SIZE;
    // Supplies the NUL padding, and leaves the name empty when no cartridge is known, which
    // decoding takes as a state tied to none.
    std::memset(out, 0, head);
    std::memcpy(out, MAGIC, sizeof MAGIC);
    put_u32(out + 8, STATE_FORMAT_VERSION);
    put_u32(out + 12, static_cast<uint32_t>(total));
    put_u32(out + 16, HEADER_SIZE);
    std::snprintf(reinterpret_cast<char *>(out + PREAMBLE_SIZE), VERSION_FIELD_SIZE, "%s", program_version);
    uint8_t *cartridge = out + PREAMBLE_SIZE + VERSION_FIELD_SIZE;
    if (cartridge_identity.known) {
        std::memcpy(cartridge, cartridge_sha256().data(), 32);
        std::memcpy(cartridge + 32, cartridge_identity.name, CARTRIDGE_NAME_SIZE);
    }
    put_u32(out + total - CRC_SIZE, crc32(out, total - CRC_SIZE));
    return total;
}

bool state_file_decode(const uint8_t *data, size_t size) {
    size_t magic_bytes = size < sizeof MAGIC ? size : sizeof MAGIC;
    if (size == 0 || std::memcmp(data, MAGIC, magic_bytes) != 0) return fail("is not a saved state");
    if (size < PREAMBLE_SIZE) return fail("is truncated (%zu bytes)", size);
    uint32_t version = get_u32(data + 8);
    if (version > STATE_FORMAT_VERSION)
        return fail("was saved by a newer version (state format %u; this one reads %u)", version,
                    STATE_FORMAT_VERSION);
    if (version == 0) return fail("is damaged (format version 0)");
    uint32_t total = get_u32(data + 12);
    // A length no state reaches is a damaged header, not a file cut short.
    if (total > FILE_CAPACITY)
        return fail("is damaged (its header gives a length of %u bytes, more than a state holds; the file has %zu)",
                    total, size);
    if (size < total) return fail("is truncated (%zu of %u bytes)", size, total);
    if (size > total) return fail("is damaged (%zu bytes past its end)", size - total);
    if (total < PREAMBLE_SIZE + HEADER_SIZE + CRC_SIZE || get_u32(data + 16) != HEADER_SIZE)
        return fail("is damaged (header)");
    if (crc32(data, total - CRC_SIZE) != get_u32(data + total - CRC_SIZE)) return fail("is damaged (checksum)");

    const uint8_t *cartridge = data + PREAMBLE_SIZE + VERSION_FIELD_SIZE;
    char name[CARTRIDGE_NAME_SIZE];
    copy_name(name, cartridge + 32, sizeof name);
    bool same_cartridge = std::memcmp(cartridge, cartridge_sha256().data(), 32) == 0;
    if (cartridge_identity.known && name[0] && !same_cartridge)
        return fail("is of cartridge %s, not of %s", name, cartridge_identity.name);

    const uint8_t *body = data + PREAMBLE_SIZE + HEADER_SIZE;
    size_t body_size = total - PREAMBLE_SIZE - HEADER_SIZE - CRC_SIZE;
    if (!state_deserialise(body, body_size)) return false;
    if (name[0]) {
        std::memcpy(cartridge_identity.sha256.data(), cartridge, 32);
        cartridge_identity.sha256_owed = false;
        std::memcpy(cartridge_identity.name, name, sizeof name);
        cartridge_identity.known = true;
    }
    return true;
}

// A success does not clear the text, so it has meaning only after a call that returned false.
const char *state_error() { return error_text; }

void state_report_error(const char *phrase) { fail("%s", phrase); }

uint32_t state_checksum(const uint8_t *data, size_t size) { return crc32(data, size); }
