// The rewind ring's memory: two whole states (the newest, and the one being taken), a
// scratch difference, and a byte ring of differences with a ring of records naming them.
// A difference from state B back to state A is a run of tokens over A's length:
//   varint zeros, varint literal count, that many bytes of A XOR B
// where B reads as zeros past its own length. Decoding XORs the literals into B in place.
#include "host/rewind.h"

#include <cstring>
#include <memory>

#include "core/state.h"

namespace {
constexpr size_t MAX_RECORDS = 16384;
constexpr size_t MIN_ZERO_RUN = 8;  // shorter runs of zeros go with the literals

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

bool zero_word(const uint8_t *a, const uint8_t *b) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y;
}

// The difference that turns `newer` (zero past its length, as the caller arranges) back
// into `older`.
size_t encode(const uint8_t *older, const uint8_t *newer, size_t length, uint8_t *out) {
    uint8_t *start = out;
    size_t at = 0;
    while (at < length) {
        size_t zeros_from = at;
        while (at + 8 <= length && zero_word(older + at, newer + at)) at += 8;
        while (at < length && older[at] == newer[at]) ++at;
        size_t literal_from = at;
        // A literal run ends where at least MIN_ZERO_RUN equal bytes follow.
        size_t equal = 0;
        while (at < length && equal < MIN_ZERO_RUN) {
            equal = older[at] == newer[at] ? equal + 1 : 0;
            ++at;
        }
        size_t literal_end = at - equal;
        out = put_varint(out, literal_from - zeros_from);
        out = put_varint(out, literal_end - literal_from);
        for (size_t i = literal_from; i < literal_end; ++i) *out++ = older[i] ^ newer[i];
        at = literal_end;
    }
    return static_cast<size_t>(out - start);
}

void decode(const uint8_t *in, size_t in_length, uint8_t *state) {
    const uint8_t *end = in + in_length;
    size_t at = 0;
    while (in < end) {
        size_t zeros, literals;
        in = get_varint(in, zeros);
        in = get_varint(in, literals);
        at += zeros;
        for (size_t i = 0; i < literals; ++i) state[at++] ^= *in++;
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
    if (ring.head_frame >= 0) {
        if (size < ring.head_size) std::memset(ring.taking.get() + size, 0, ring.head_size - size);
        size_t length = encode(ring.head.get(), ring.taking.get(), ring.head_size, ring.scratch.get());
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
        if (r.state_size > ring.head_size) std::memset(ring.head.get() + ring.head_size, 0, r.state_size - ring.head_size);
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
