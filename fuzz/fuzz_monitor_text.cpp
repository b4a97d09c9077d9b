// Fuzz target: the monitor's text paths. The input is at once the memory image (repeated
// to 64 KiB) and the keys typed at the monitor. It lists a stretch of the image with the
// disassembler, decodes the input's bytes as opcodes with the listing's operand reader,
// reads one line of raw keys with getstring, and then runs the monitor's command loop on
// the keys; the run commands that have no end of their own (r, R, f, T, and the steps over
// and out, o and u), the character-set view and W, which write files, and the symbol load
// y, which reads one, are left out of that key stream.
//
//   0-1 first address listed   2 bytes to list (0: the default 20 lines)   3 keys per line
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "debug/disasm.h"
#include "fuzz_common.h"
#include "debug/monitor.h"
#include "host/script.h"

namespace {
constexpr size_t HEADER_BYTES = 4;
constexpr size_t MAX_KEYS = 512;
constexpr size_t MAX_OPCODES_SHOWN = 64;

bool endless_or_writing(uint8_t key) {
    return key == 'r' || key == 'R' || key == 'f' || key == 'T' || key == 'o' || key == 'u' || key == 'c' || key == 'y' ||
           key == 'W';
}

// Keys as the script reader makes them: no scancode for a plain character.
std::vector<int> keys_from(const uint8_t *bytes, size_t count, bool for_commands) {
    std::vector<int> keys;
    for (size_t i = 0; i < count && keys.size() < MAX_KEYS; ++i) {
        if (for_commands && endless_or_writing(bytes[i])) continue;
        keys.push_back(bytes[i]);
    }
    return keys;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_host_setup("fuzz_monitor_text");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_machine_reset(data, size);
    uint8_t header[HEADER_BYTES] = {};
    std::memcpy(header, data, size < HEADER_BYTES ? size : HEADER_BYTES);
    const uint8_t *rest = data + (size < HEADER_BYTES ? size : HEADER_BYTES);
    const size_t rest_size = size - (rest - data);

    const uint16_t start = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint16_t end = header[2] == 0 ? 0 : static_cast<uint16_t>(start + header[2]);
    const uint16_t after = disassemble(start, end);
    fuzz_tallies.bytes_listed += static_cast<uint16_t>(after - start);

    // Operands are read from where the listing stopped, as the listing itself reads them.
    char mnemonic[40], operand[40];
    for (size_t i = 0; i < rest_size && i < MAX_OPCODES_SHOWN; ++i) {
        show_opcode(mnemonic, rest[i]);
        show_operand(operand, rest[i]);
    }

    const size_t line_keys = rest_size < header[3] ? rest_size : header[3];
    std::vector<int> keys = keys_from(rest, line_keys, false);
    queue_monitor_keys(keys.data(), static_cast<int>(keys.size()));
    getstring();
    fuzz_tallies.keys_read += keys.size();

    keys = keys_from(rest + line_keys, rest_size - line_keys, true);
    queue_monitor_keys(keys.data(), static_cast<int>(keys.size()));
    monitor();
    fuzz_tallies.keys_read += keys.size();
    fuzz_check_bitmap_guards();
    return 0;
}
