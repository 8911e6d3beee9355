#include "rescue/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ddv::rescue {
namespace {

// The nice value of thread `tid`; false when it cannot be read (the thread has ended).
bool priorityOf(pid_t tid, int& nice) {
  errno = 0;
  nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0;
}

// Lets this process raise threads up to `nice` when the hard limit allows it: the soft
// limit is often 0 (raising nothing) below a hard one that allows more.
void allowRaisingTo(int nice) {
  const auto wanted = static_cast<rlim_t>(20 - nice);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NICE, &limit);
}

}  // namespace

int threadPriority() {
  int nice = 0;
  return priorityOf(::gettid(), nice) ? nice : 0;
}

bool lowerThisThread() {
  const int before = threadPriority();
  if (before >= kLowestPriority) return false;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority) == 0 &&
         threadPriority() == kLowestPriority;
}

bool raiseLoweredThreads(int nice) {
  allowRaisingTo(nice);
  bool refused = false;
  // A lowered thread may make another before it is raised: one more pass finds that one.
  // Each pass raises a generation; a handful is far more than a reading's threads make.
  for (int pass = 0; pass < 8; ++pass) {
    bool raised = false;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/task", error), last;
         !error && entry != last; entry.increment(error)) {
      char* end = nullptr;
      const std::string name = entry->path().filename().string();
      const long tid = std::strtol(name.c_str(), &end, 10);
      int now = 0;
      if (*end != '\0' || !priorityOf(static_cast<pid_t>(tid), now) || now <= nice) continue;
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
        raised = true;
      } else if (errno != ESRCH) {
        refused = true;
      }
    }
    if (!raised || refused) break;
  }
  return !refused;
}

}  // namespace ddv::rescue
