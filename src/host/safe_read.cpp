// Whole-file reads under a cap. The file is opened without waiting (O_NONBLOCK: a FIFO
// with no writer would otherwise block the open) and looked at through the open
// descriptor, so what is checked is what is read.
#include "host/safe_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
bool fail(SafeRead &r, ReadProblem problem, int error = 0) {
    r.problem = problem;
    r.error = error;
    return false;
}

// Opens a regular file of at most `cap` bytes; -1 with the problem set otherwise.
int open_checked(const char *path, size_t cap, SafeRead &r) {
    r = SafeRead{};
    r.cap = cap;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(r, errno == ENOENT ? ReadProblem::missing : ReadProblem::unreadable, errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) fail(r, ReadProblem::unreadable, errno);
    else if (!S_ISREG(st.st_mode)) fail(r, ReadProblem::not_regular);
    else if (static_cast<uint64_t>(st.st_size) > cap) fail(r, ReadProblem::too_large);
    else return fd;
    close(fd);
    return -1;
}

// Up to `room` bytes, fewer only at the end of the file; -1 on a read error.
ssize_t read_up_to(int fd, uint8_t *to, size_t room) {
    size_t got = 0;
    while (got < room) {
        ssize_t n = read(fd, to + got, room - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
}  // namespace

bool safe_read_file(const char *path, size_t cap, std::string &out, SafeRead &r) {
    out.clear();
    int fd = open_checked(path, cap, r);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) == 0) out.reserve(static_cast<size_t>(st.st_size));
    // In blocks, not by the size the open found: the file may grow meanwhile.
    uint8_t block[64 * 1024];
    for (;;) {
        ssize_t n = read_up_to(fd, block, sizeof block);
        if (n < 0) fail(r, ReadProblem::unreadable, errno);
        else if (out.size() + static_cast<size_t>(n) > cap) fail(r, ReadProblem::too_large);
        else out.append(reinterpret_cast<const char *>(block), static_cast<size_t>(n));
        if (n < static_cast<ssize_t>(sizeof block) || r.problem != ReadProblem::none) break;
    }
    close(fd);
    if (r.problem == ReadProblem::none) return true;
    out.clear();
    return false;
}

bool safe_read_into(const char *path, uint8_t *buffer, size_t capacity, size_t &size, SafeRead &r) {
    size = 0;
    int fd = open_checked(path, capacity, r);
    if (fd < 0) return false;
    ssize_t n = read_up_to(fd, buffer, capacity);
    uint8_t past;
    if (n < 0) fail(r, ReadProblem::unreadable, errno);
    else if (static_cast<size_t>(n) == capacity && read_up_to(fd, &past, 1) != 0) fail(r, ReadProblem::too_large);
    else size = static_cast<size_t>(n);
    close(fd);
    return r.problem == ReadProblem::none;
}

const char *safe_read_reason(const SafeRead &r) {
    static char text[48];
    constexpr size_t MIB = 1 << 20, KIB = 1 << 10;
    switch (r.problem) {
    case ReadProblem::none: return "read";
    case ReadProblem::missing: return "no such file";
    case ReadProblem::not_regular: return "not a regular file";
    case ReadProblem::too_large:
        if (r.cap >= MIB && r.cap % MIB == 0) std::snprintf(text, sizeof text, "larger than %zu MiB", r.cap / MIB);
        else if (r.cap >= KIB && r.cap % KIB == 0) std::snprintf(text, sizeof text, "larger than %zu KiB", r.cap / KIB);
        else std::snprintf(text, sizeof text, "larger than %zu bytes", r.cap);
        return text;
    case ReadProblem::unreadable: return std::strerror(r.error ? r.error : EIO);
    }
    return "";
}
