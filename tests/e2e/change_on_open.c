/* Changes a take while a program reads it, at the same place every time: preloaded
 * (LD_PRELOAD), it counts the openings of the file named by CHANGE_FILE and, at the one
 * numbered CHANGE_AT, cuts the file to half its length before it is opened. Built and
 * used by user_files.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int openings;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void maybe_change(const char* path) {
  const char* name = getenv("CHANGE_FILE");
  const char* at = getenv("CHANGE_AT");
  if (name == NULL || at == NULL || path == NULL) return;
  const char* base = strrchr(path, '/');
  if (strcmp(base != NULL ? base + 1 : path, name) != 0) return;
  pthread_mutex_lock(&lock);
  if (++openings == atoi(at)) {
    struct stat info;
    if (stat(path, &info) == 0) truncate(path, info.st_size / 2);
  }
  pthread_mutex_unlock(&lock);
}

static int before_open(const char* path, int flags) {
  (void)flags;
  maybe_change(path);
  return 0;
}
#include "preload_open.h"
