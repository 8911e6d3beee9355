/* Ctrl-C at the worst moment: preloaded (LD_PRELOAD), it raises SIGINT once, just as the
 * program first waits for a key on standard input (a read of it, or a ppoll of it with no
 * time limit), after the question is on the screen and before the wait has begun. Built
 * and used by terminal.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

static volatile sig_atomic_t raised;

static void raiseOnce(void) {
  if (raised) return;
  raised = 1;
  raise(SIGINT);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (fd == 0) raiseOnce();
  return real(fd, buffer, count);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* limit, const sigset_t* mask) {
  static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
  if (real == NULL)
    real = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(
        RTLD_NEXT, "ppoll");
  if (count > 0 && fds[0].fd == 0 && limit == NULL) raiseOnce();
  return real(fds, count, limit, mask);
}
