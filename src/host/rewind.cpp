// The rewind ring's memory: two whole states (the newest, and the one being taken), a
// scratch difference, and a byte ring of differences with a ring of records naming them.
// A difference from state B back to state A is a run of tokens over A's length in words of
// eight bytes:
//   varint equal words, varint differing words, that many words of A XOR B
// where both read as zeros past their own lengths (the buffers are padded to whole words).
// Decoding XORs the words into B in place. Whole words keep the scan to one comparison per
// eight bytes: a state is some 200 KB, and the ring takes one every few frames.
#include "host/rewind.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/state.h"

namespace {
constexpr size_t MAX_RECORDS = 16384;

struct Record {
    size_t offset;
    size_t length;
    size_t state_size;  // the older state's size
    int64_t frame;
};

struct Ring {
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<uint8_t[]> head;      // the newest state, whole
    std::unique_ptr<uint8_t[]> taking;    // the state being taken
    std::unique_ptr<uint8_t[]> scratch;   // its difference from the head
    std::unique_ptr<Record[]> records;
    size_t head_size = 0;
    int64_t head_frame = -1;
    size_t oldest = 0, count = 0;  // records, oldest first
};
Ring ring;

constexpr size_t SCRATCH_BYTES = STATE_CAPACITY + STATE_CAPACITY / 4;

uint8_t *put_varint(uint8_t *out, size_t v) {
    while (v >= 0x80) *out++ = static_cast<uint8_t>(v | 0x80), v >>= 7;
    *out++ = static_cast<uint8_t>(v);
    return out;
}

const uint8_t *get_varint(const uint8_t *in, size_t &v) {
    v = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = *in++;
        v |= size_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return in;
    }
}

constexpr size_t WORD = 8;
constexpr size_t whole_words(size_t bytes) { return (bytes + WORD - 1) / WORD * WORD; }
static_assert(STATE_CAPACITY % WORD == 0);

uint64_t word_at(const uint8_t *p, size_t word) {
    uint64_t w;
    std::memcpy(&w, p + word * WORD, WORD);
    return w;
}

// The zeros that make a state of `size` bytes read as zeros up to `padded_to`.
void pad(uint8_t *state, size_t size, size_t padded_to) {
    if (padded_to > size) std::memset(state + size, 0, padded_to - size);
}

// The difference that turns `newer` back into `older`, over `length` bytes (whole words).
size_t encode(const uint8_t *older, const uint8_t *newer, size_t length, uint8_t *out) {
    uint8_t *start = out;
    const size_t words = length / WORD;
    size_t at = 0;
    while (at < words) {
        size_t equal_from = at;
        while (at < words && word_at(older, at) == word_at(newer, at)) ++at;
        size_t differing_from = at;
        while (at < words && word_at(older, at) != word_at(newer, at)) ++at;
        out = put_varint(out, differing_from - equal_from);
        out = put_varint(out, at - differing_from);
        for (size_t w = differing_from; w < at; ++w) {
            uint64_t x = word_at(older, w) ^ word_at(newer, w);
            std::memcpy(out, &x, WORD);
            out += WORD;
        }
    }
    return static_cast<size_t>(out - start);
}

void decode(const uint8_t *in, size_t in_length, uint8_t *state) {
    const uint8_t *end = in + in_length;
    size_t at = 0;
    while (in < end) {
        size_t equal, differing;
        in = get_varint(in, equal);
        in = get_varint(in, differing);
        at += equal;
        for (size_t i = 0; i < differing; ++i, ++at, in += WORD) {
            uint64_t x;
            std::memcpy(&x, in, WORD);
            x ^= word_at(state, at);
            std::memcpy(state + at * WORD, &x, WORD);
        }
    }
}

Record &record(size_t i) { return ring.records[(ring.oldest + i) % MAX_RECORDS]; }

void drop_oldest() {
    ring.oldest = (ring.oldest + 1) % MAX_RECORDS;
    --ring.count;
}

// Where `length` bytes fit after the newest record, dropping the oldest until they do.
size_t make_room(size_t length) {
    for (;;) {
        if (ring.count == 0) return 0;
        const Record &first = record(0);
        const Record &last = record(ring.count - 1);
        size_t end = last.offset + last.length;
        if (ring.count < MAX_RECORDS) {
            if (last.offset >= first.offset) {  // not wrapped: room after the newest, or at the start
                if (REWIND_RING_BYTES - end >= length) return end;
                if (first.offset >= length) return 0;
            } else if (first.offset - end >= length) {
                return end;
            }
        }
        drop_oldest();
    }
}
}  // namespace

bool rewind_start() {
    if (!ring.bytes) {
        ring.bytes.reset(new (std::nothrow) uint8_t[REWIND_RING_BYTES]);
        ring.head.reset(new (std::nothrow) uint8_t[STATE_CAPACITY]);
        ring.taking.reset(new (std::nothrow) uint8_t[STATE_CAPACITY]);
        ring.scratch.reset(new (std::nothrow) uint8_t[SCRATCH_BYTES]);
        ring.records.reset(new (std::nothrow) Record[MAX_RECORDS]);
        if (!ring.bytes || !ring.head || !ring.taking || !ring.scratch || !ring.records) {
            ring = Ring{};
            return false;
        }
    }
    ring.head_size = 0;
    ring.head_frame = -1;
    ring.oldest = ring.count = 0;
    return true;
}

void rewind_push(int64_t frame) {
    if (!ring.bytes) return;
    size_t size = state_serialise(ring.taking.get(), STATE_CAPACITY);
    if (size == 0) return;
    const size_t length_of_older = ring.head_frame >= 0 ? whole_words(ring.head_size) : 0;
    pad(ring.taking.get(), size, std::max(whole_words(size), length_of_older));
    if (ring.head_frame >= 0) {
        size_t length = encode(ring.head.get(), ring.taking.get(), length_of_older, ring.scratch.get());
        if (length <= REWIND_RING_BYTES) {
            size_t offset = make_room(length);
            std::memcpy(ring.bytes.get() + offset, ring.scratch.get(), length);
            ring.records[(ring.oldest + ring.count) % MAX_RECORDS] = {offset, length, ring.head_size, ring.head_frame};
            ++ring.count;
        }
    }
    ring.head.swap(ring.taking);
    ring.head_size = size;
    ring.head_frame = frame;
}

int64_t rewind_back_to(int64_t frame) {
    if (ring.head_frame < 0) return -1;
    while (ring.head_frame > frame && ring.count > 0) {
        const Record &r = record(ring.count - 1);
        // The head reads as zeros past its own length while the older state is rebuilt.
        pad(ring.head.get(), ring.head_size, whole_words(r.state_size));
        decode(ring.bytes.get() + r.offset, r.length, ring.head.get());
        ring.head_size = r.state_size;
        ring.head_frame = r.frame;
        --ring.count;
    }
    // The ring holds only states this machine wrote, so they load.
    state_deserialise(ring.head.get(), ring.head_size);
    return ring.head_frame;
}

size_t rewind_states() { return ring.head_frame < 0 ? 0 : ring.count + 1; }

int64_t rewind_oldest_frame() {
    if (ring.head_frame < 0) return -1;
    return ring.count ? record(0).frame : ring.head_frame;
}

size_t rewind_memory_bytes() {
    if (!ring.bytes) return 0;
    return REWIND_RING_BYTES + 2 * STATE_CAPACITY + SCRATCH_BYTES + MAX_RECORDS * sizeof(Record);
}
