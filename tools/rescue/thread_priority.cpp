#include "rescue/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ddv::rescue {
namespace {

constexpr int kLowestNice = 19;

// The nice value of thread `tid`; false when it cannot be read (the thread has ended).
bool priorityOf(pid_t tid, int& nice) {
  errno = 0;
  nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0;
}

bool lowered(pid_t tid, int nice) {
  int now = 0;
  if (!priorityOf(tid, now)) return false;
  return now > nice || ::sched_getscheduler(tid) == SCHED_IDLE;
}

// Lets this process raise threads to `nice` when the hard limit allows it: the soft
// limit is often 0 (raising nothing) below a hard one that allows more.
void allowRaisingTo(int nice) {
  const auto wanted = static_cast<rlim_t>(20 - nice);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NICE, &limit);
}

// Back to the normal policy, then to `nice`; false when refused (a thread that has ended
// meanwhile is no refusal).
bool raise(pid_t tid, int nice) {
  const sched_param none{};
  if (::sched_getscheduler(tid) == SCHED_IDLE && ::sched_setscheduler(tid, SCHED_OTHER, &none) != 0)
    return errno == ESRCH;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 || errno == ESRCH;
}

}  // namespace

int threadPriority() {
  int nice = 0;
  return priorityOf(::gettid(), nice) ? nice : 0;
}

bool lowerThisThread() {
  const pid_t self = ::gettid();
  if (lowered(self, threadPriority()) || threadPriority() >= kLowestNice) return false;
  const sched_param none{};
  if (::sched_setscheduler(self, SCHED_IDLE, &none) != 0) return false;
  // The nice value too: it is what shows in top, and what a policy without idle would use.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), kLowestNice);
  return true;
}

bool raiseLoweredThreads(int nice) {
  allowRaisingTo(nice);
  // A lowered thread may make another before it is raised: one more pass finds that one.
  // Each pass raises a generation; a handful is far more than a reading's threads make.
  for (int pass = 0; pass < 8; ++pass) {
    bool raised = false;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/task", error), last;
         !error && entry != last; entry.increment(error)) {
      char* end = nullptr;
      const std::string name = entry->path().filename().string();
      const auto tid = static_cast<pid_t>(std::strtol(name.c_str(), &end, 10));
      if (*end != '\0' || !lowered(tid, nice)) continue;
      if (!raise(tid, nice)) return false;
      raised = true;
    }
    if (!raised) break;
  }
  return true;
}

}  // namespace ddv::rescue
