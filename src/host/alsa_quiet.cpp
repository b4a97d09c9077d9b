// ALSA's library prints its own complaints on standard error. Allegro's ALSA driver and this
// program share the one copy of the library that the system loads, so an error handler set
// here, before Allegro opens a device, keeps them off the terminal. The library is looked up
// at run time: the program builds without its headers, and runs without it.
#include "host/alsa_quiet.h"

#include <dlfcn.h>

namespace {
void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}
}  // namespace

void quiet_alsa_library() {
    using ErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignore_alsa_error);
}
