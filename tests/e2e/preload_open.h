/* The open and open64 of a preloaded shim (LD_PRELOAD): each takes the mode that an
 * O_CREAT or O_TMPFILE opening passes, asks the shim's before_open whether to go on (a
 * negative answer is the opening's result, with errno set), then opens through the real
 * function. Included once, after the shim defines before_open. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

#define PRELOADED_OPEN(NAME)                                                          \
  int NAME(const char* path, int flags, ...) {                                        \
    static int (*real)(const char*, int, ...);                                        \
    if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #NAME); \
    mode_t mode = 0;                                                                  \
    if (flags & (O_CREAT | O_TMPFILE)) {                                              \
      va_list list;                                                                   \
      va_start(list, flags);                                                          \
      mode = va_arg(list, mode_t);                                                    \
      va_end(list);                                                                   \
    }                                                                                 \
    if (before_open(path, flags) < 0) return -1;                                      \
    return real(path, flags, mode);                                                   \
  }
PRELOADED_OPEN(open)
PRELOADED_OPEN(open64)
