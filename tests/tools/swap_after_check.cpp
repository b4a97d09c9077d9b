// A preload library for the tests of files that are checked before they are read: the first
// time the file at $KIV_SWAP_PATH is checked (a stat of its path, or an fstat of a
// descriptor open on it), $KIV_SWAP_WITH is renamed over it at once, as another program
// could do between a check and the read that follows it.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool swapped = false;

void swap_if_named(const char *path) {
    const char *target = std::getenv("KIV_SWAP_PATH");
    const char *replacement = std::getenv("KIV_SWAP_WITH");
    if (swapped || !target || !replacement || !path || std::strcmp(path, target) != 0) return;
    swapped = true;
    if (rename(replacement, target) != 0) std::perror("swap_after_check: rename");
}

template <typename Function>
Function real(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int stat(const char *path, struct stat *st) {
    static const auto real_stat = real<int (*)(const char *, struct stat *)>("stat");
    const int result = real_stat(path, st);
    swap_if_named(path);
    return result;
}

extern "C" int fstat(int fd, struct stat *st) {
    static const auto real_fstat = real<int (*)(int, struct stat *)>("fstat");
    const int result = real_fstat(fd, st);
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        swap_if_named(path);
    }
    return result;
}
