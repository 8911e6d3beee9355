/* A thread that cannot be made, at the same place every time: preloaded (LD_PRELOAD), it
 * makes pthread_create fail with EAGAIN (as it does when no memory is left for a stack) at
 * the call numbered FAIL_THREAD, or at every call from the first when FAIL_THREAD is
 * "all". Built and used by user_files.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static int calls;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (real == NULL) real = dlsym(RTLD_NEXT, "pthread_create");
  const char* when = getenv("FAIL_THREAD");
  pthread_mutex_lock(&lock);
  const int call = ++calls;
  pthread_mutex_unlock(&lock);
  if (when != NULL && (strcmp(when, "all") == 0 || atoi(when) == call)) return EAGAIN;
  return real(thread, attr, start, arg);
}
