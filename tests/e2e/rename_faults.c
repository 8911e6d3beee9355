/* Faults in the renames and links that commit a program's outputs, at the same place every
 * time: preloaded (LD_PRELOAD), by the environment:
 *   STOP_AT_RENAME=NAME  before the first rename whose new name is NAME (its last part),
 *                        the process sends itself SIGTERM, or the signal numbered by
 *                        STOP_SIGNAL (9: SIGKILL);
 *   FAIL_RENAME=NAME     the first rename whose new name is NAME fails with EIO;
 *   NO_EXCHANGE=1        renameat2's exchange fails with EINVAL, and
 *   NO_LINK=1            link and linkat fail with EPERM, and open's O_TMPFILE with
 *                        EOPNOTSUPP, as on file systems without hard links.
 * Built and used by user_files.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stopped, failed;

/* Whether `path` ends in the name the variable gives. */
static int names(const char* variable, const char* path) {
  const char* name = getenv(variable);
  if (name == NULL || path == NULL) return 0;
  const char* base = strrchr(path, '/');
  return strcmp(base != NULL ? base + 1 : path, name) == 0;
}

/* 0 to go on, -1 (errno set) for a rename that fails. */
static int before_rename(const char* to) {
  if (!stopped && names("STOP_AT_RENAME", to)) {
    stopped = 1;
    const char* signal = getenv("STOP_SIGNAL");
    kill(getpid(), signal != NULL ? atoi(signal) : SIGTERM);
  }
  if (!failed && names("FAIL_RENAME", to)) {
    failed = 1;
    errno = EIO;
    return -1;
  }
  return 0;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (before_rename(to) != 0) return -1;
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL)
    real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  if (before_rename(to) != 0) return -1;
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (real == NULL)
    real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  if ((flags & RENAME_EXCHANGE) && getenv("NO_EXCHANGE") != NULL) {
    errno = EINVAL;
    return -1;
  }
  if (before_rename(to) != 0) return -1;
  return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  if (getenv("NO_LINK") != NULL) {
    errno = EPERM;
    return -1;
  }
  return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (real == NULL)
    real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  if (getenv("NO_LINK") != NULL) {
    errno = EPERM;
    return -1;
  }
  return real(fromFolder, from, toFolder, to, flags);
}

static int before_open(const char* path, int flags) {
  (void)path;
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("NO_LINK") != NULL) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return 0;
}
#include "preload_open.h"
