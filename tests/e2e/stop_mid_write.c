/* Stops a program in the middle of writing its output, at the same place every time:
 * preloaded (LD_PRELOAD), it lets the first write to a temporary output file (a regular
 * file whose name starts with a dot, or one without a name yet, which /proc shows as
 * "#INODE (deleted)") put down half its bytes, then sends the process
 * SIGTERM, or the signal numbered by STOP_SIGNAL (9: SIGKILL). Built and used by
 * output_files.sh and user_files.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int stopped;

static int is_temporary_output(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64], name[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, name, sizeof name - 1);
  if (length <= 0) return 0;
  name[length] = '\0';
  const char* base = strrchr(name, '/');
  return base != NULL && (base[1] == '.' || base[1] == '#');
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL)
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!stopped && count > 1 && is_temporary_output(fd)) {
    stopped = 1;
    const ssize_t written = real_write(fd, bytes, count / 2);
    const char* signal = getenv("STOP_SIGNAL");
    kill(getpid(), signal != NULL ? atoi(signal) : SIGTERM);
    return written;
  }
  return real_write(fd, bytes, count);
}
