/*
 * Starts programs as child processes and measures them, and gives the benchmarks their files,
 * working folder and virtual display. A measured run goes through spawnQuiet, which sets up the
 * standard streams, then awaited, which reaps the process and turns its status and resource use
 * into a Run; a failure at either step comes out as negative seconds. WorkFolder changes the
 * current directory of the whole process, so relative file names depend on it being alive.
 */
#include "programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace ddv::bench {

std::string programBeside(const char* name) {
  std::error_code error;
  // If the link can't be read, the path is empty and the result is the bare name, relative to the
  // current directory.
  return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name).string();
}

void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

bool sameFile(const std::string& a, const std::string& b) {
  // Block by block: a program started later counts this one's peak memory in its own.
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 16), q(1 << 16);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
      return false;
    }
    // Both reads came back empty, so the files ended together. Two equal files of 65536 bytes take
    // a second round to get here.
    if (x.gcount() == 0) return true;
  }
}

bool inChildProcess(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    work();
    // _exit skips the exit handlers and stdio flushing inherited from the parent, which would
    // otherwise run twice.
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

double timedRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected) {
  return measuredRun(program, arguments, input, expected).seconds;
}

namespace {

// Starts `program`, standard input from `input`, its output to /dev/null; -1 when it could
// not be started.
pid_t spawnQuiet(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& input) {
  std::vector<char*> argv;
  // The pointers borrow from program and arguments, which must outlive the spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for `pid`, started at `start`, and measures it.
Run awaited(pid_t pid, std::chrono::steady_clock::time_point start, int expected) {
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage would mix all the reaped children
  // together.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status)) return {};
  const int code = WEXITSTATUS(status);
  // With expected 0, a code of 3 fails; with kAnyEnd the same 3 passes, while 1 and 64 fail.
  if (expected == kAnyEnd ? (code == 1 || code == 64) : code != expected) return {};
  const auto cpu = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return {seconds, usage.ru_maxrss, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

}  // namespace

Run measuredRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected) {
  // Taken before the spawn, so the time includes creating the process.
  const auto start = std::chrono::steady_clock::now();
  return awaited(spawnQuiet(program, arguments, input), start, expected);
}

std::vector<Run> measuredRunsAtOnce(const std::string& program,
                                    const std::vector<std::vector<std::string>>& arguments,
                                    const std::string& input, int expected) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (const std::vector<std::string>& a : arguments) pids.push_back(spawnQuiet(program, a, input));
  std::vector<Run> runs;
  // Reaped in the order of the arguments, so runs[i] belongs to arguments[i]; a program that
  // didn't start keeps its place as a failed Run.
  for (const pid_t pid : pids) runs.push_back(awaited(pid, start, expected));
  return runs;
}

WorkFolder::WorkFolder(const std::string& name)
    : path_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
                .string()) {
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

WorkFolder::~WorkFolder() {
  if (std::getenv("DDV_BENCH_KEEP") != nullptr) return;
  std::error_code error;
  // Steps out of the folder before deleting it; the error codes keep a failed cleanup from
  // throwing out of the destructor.
  std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
  std::filesystem::remove_all(path_, error);
}

Run best(const Run& a, const Run& b, bool first) {
  if (first) return b;
  if (a.seconds < 0 || b.seconds < 0) return a.seconds < 0 ? a : b;
  return a.seconds <= b.seconds ? a : b;
}

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end, or the read below would never see the end of the pipe when
  // Xvfb can't be started.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  // Set before any number arrives, so the destructor stops and reaps the child even when display_
  // stays empty.
  pid_ = pid;
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  // Each byte may take up to 10 s; a newline, the pipe's end or a timeout stops the loop. Reading
  // "99" and a newline gives ":99".
  pollfd wait{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 10'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace ddv::bench
