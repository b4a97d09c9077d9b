// Whole-or-nothing file writes: the new file's name, its creation with O_EXCL and
// O_NOFOLLOW (so a link or a file planted under that name is never written through), and
// the flush, sync and rename that put it in place.
#include "host/safe_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
constexpr int NAME_TRIES = 64;
constexpr size_t RANDOM_CHARACTERS = 8;
// Room in a file name (NAME_MAX) for the target's name, a dot, the random part and ".tmp".
constexpr size_t KEPT_NAME = 200;

bool fail(SafeWrite &w, int error) {
    w.error = error ? error : EIO;
    return false;
}

// Eight characters a guess cannot hit: from the system's random source, or from the
// clock, the process and a count where it has none to give.
void random_characters(char *out) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> count = 0;  // the writer thread writes files too
    uint8_t bytes[RANDOM_CHARACTERS];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                     static_cast<uint64_t>(getpid()) << 40 ^ ++count * 0x9E3779B97F4A7C15u;
        for (uint8_t &b : bytes) {
            x ^= x >> 33;
            x *= 0xFF51AFD7ED558CCDu;
            b = static_cast<uint8_t>(x >> 56);
        }
    }
    for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
}

// The target as it is to be replaced: a link to a regular file is followed to it, so the
// link stays a link. False when the target is no regular file or cannot be looked at.
bool settle_target(SafeWrite &w, const char *path) {
    if (std::snprintf(w.target, sizeof w.target, "%s", path) >= static_cast<int>(sizeof w.target))
        return fail(w, ENAMETOOLONG);
    struct stat st {};
    if (lstat(path, &st) != 0) return errno == ENOENT ? true : fail(w, errno);
    if (S_ISLNK(st.st_mode)) {
        // A dangling link or a loop names nothing that could be replaced.
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !realpath(path, w.target)) {
            w.not_regular = true;
            return false;
        }
    } else if (!S_ISREG(st.st_mode)) {
        w.not_regular = true;
        return false;
    }
    return true;
}

// Creates the new file in the target's folder; its mode is the target's where there is one.
int create_temporary(SafeWrite &w) {
    const char *slash = std::strrchr(w.target, '/');
    const int folder_length = slash ? static_cast<int>(slash - w.target + 1) : 0;
    const char *name = slash ? slash + 1 : w.target;
    struct stat old {};
    const bool replaces = stat(w.target, &old) == 0;
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        char random[RANDOM_CHARACTERS + 1] = {};
        random_characters(random);
        int n = std::snprintf(w.temporary, sizeof w.temporary, "%.*s%.*s.%s.tmp", folder_length, w.target,
                              static_cast<int>(KEPT_NAME), name, random);
        if (n >= static_cast<int>(sizeof w.temporary)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(w.temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (replaces) fchmod(fd, old.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The rename itself is only kept once the folder's entry is on the disk too.
void sync_folder(const char *target) {
    char folder[PATH_MAX];
    const char *slash = std::strrchr(target, '/');
    if (!slash) std::snprintf(folder, sizeof folder, ".");
    else if (slash == target) std::snprintf(folder, sizeof folder, "/");
    else std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - target), target);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
}  // namespace

bool safe_write_begin(SafeWrite &w, const char *path) {
    w = SafeWrite{};
    if (!settle_target(w, path)) return false;
    int fd = create_temporary(w);
    if (fd < 0) return fail(w, errno);
    w.stream = fdopen(fd, "w+b");
    if (!w.stream) {
        int error = errno;
        close(fd);
        unlink(w.temporary);
        return fail(w, error);
    }
    return true;
}

bool safe_write_commit(SafeWrite &w) {
    if (!w.stream) return fail(w, w.error);
    FILE *f = w.stream;
    w.stream = nullptr;
    int error = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) error = errno ? errno : EIO;
    // A library that wrote the file by its name wrote this same file, unless the name was
    // taken away meanwhile: then what lies under it now is not ours to rename.
    struct stat ours {}, named {};
    if (!error && (fstat(fileno(f), &ours) != 0 || lstat(w.temporary, &named) != 0 || ours.st_ino != named.st_ino ||
                   ours.st_dev != named.st_dev))
        error = EEXIST;
    if (!error && fsync(fileno(f)) != 0) error = errno;
    if (std::fclose(f) != 0 && !error) error = errno ? errno : EIO;
    if (!error && std::rename(w.temporary, w.target) != 0) error = errno;
    if (error) {
        unlink(w.temporary);
        return fail(w, error);
    }
    sync_folder(w.target);
    return true;
}

void safe_write_abandon(SafeWrite &w) {
    if (!w.stream) return;
    std::fclose(w.stream);
    w.stream = nullptr;
    unlink(w.temporary);
}

bool safe_write_file(const char *path, const void *data, size_t size, SafeWrite &w) {
    if (!safe_write_begin(w, path)) return false;
    if (size && std::fwrite(data, 1, size, w.stream) != size) {
        int error = errno;
        safe_write_abandon(w);
        return fail(w, error);
    }
    return safe_write_commit(w);
}

bool safe_write_file(const char *path, const void *data, size_t size) {
    SafeWrite w;
    return safe_write_file(path, data, size, w);
}

const char *safe_write_reason(const SafeWrite &w) {
    if (w.not_regular) return "not a regular file";
    return std::strerror(w.error ? w.error : EIO);
}
