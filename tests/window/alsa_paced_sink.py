"""The far end of ALSA's file plugin in the window's sound tests: reads the played audio
from its pipe no faster than a sound card would take it (at the rate its WAV header
names) and writes it to the capture file. ALSA's null device takes samples as fast as
they come, which a stream paced by emulated time can never keep up with.

Usage: alsa_paced_sink.py CAPTURE_PATH (the audio on standard input)."""
import fcntl
import struct
import sys
import time

F_SETPIPE_SZ = 1031
PIPE_BYTES = 4096  # a sound card's buffer, not the 64 KB a pipe holds by default


def main():
    try:
        fcntl.fcntl(sys.stdin.fileno(), F_SETPIPE_SZ, PIPE_BYTES)
    except OSError:
        pass  # not a pipe, or the system's minimum is larger
    source = sys.stdin.buffer
    with open(sys.argv[1], "wb") as out:
        header = source.read(44)  # RIFF, WAVE, a 16-byte fmt chunk, the data chunk's head
        out.write(header)
        out.flush()
        if len(header) < 44:
            return
        channels, rate = struct.unpack_from("<HI", header, 22)
        bits = struct.unpack_from("<H", header, 34)[0]
        bytes_per_second = rate * channels * bits // 8
        chunk = bytes_per_second // 50
        start, taken = time.monotonic(), 0
        while True:
            data = source.read(chunk)
            if not data:
                return
            out.write(data)
            out.flush()
            taken += len(data)
            wait = start + taken / bytes_per_second - time.monotonic()
            if wait > 0:
                time.sleep(wait)


if __name__ == "__main__":
    main()
