#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/program_end.h"

namespace ddv {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t pendingSignal = 0;

void onSignal(int signal) { pendingSignal = signal; }

// The temporary files (and folders of them) to remove when a signal ends the program, in
// blocks of slots chained as more are wanted; a block once made is never freed, so that the
// handler may walk the chain at any moment. A slot's name is written before it is marked in
// use, and only ever read by the handler.
constexpr int kSlotsPerBlock = 64;
struct SlotBlock {
  char names[kSlotsPerBlock][PATH_MAX];
  volatile std::sig_atomic_t inUse[kSlotsPerBlock];  // 0, or 1 + the Remembered kind
  std::atomic<SlotBlock*> next{nullptr};
};
SlotBlock firstBlock;
// Runs in parallel threads (a rescue's readings) may save at once: one claims a slot at a
// time. The handler takes no lock; it only reads.
std::mutex claiming;

// A commit under way (SignalsDeferred): the handler only notes its signal. `removing`
// counts handlers past that check, so that a commit never starts while one removes files.
std::atomic<int> deferring{0};
std::atomic<int> removing{0};
volatile std::sig_atomic_t deferredSignal = 0;

// The files in a folder of temporary files, then the folder, with nothing but system calls
// (a handler may call no more). Removing names while the folder is read may hide others
// from that reading: it is read again until nothing is left.
void removeFolder(const char* path) {
  struct Entry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    ::lseek(fd, 0, SEEK_SET);
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        const char* name = entry->name;
        const bool dots =
            name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots && ::unlinkat(fd, name, 0) == 0) removed = true;
        at += entry->length;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::rmdir(path);
}

void removeRemembered() {
  auto is = [](std::sig_atomic_t use, Remembered kind) {
    return use == 1 + static_cast<int>(kind);
  };
  for (SlotBlock* block = &firstBlock; block != nullptr; block = block->next.load()) {
    for (int slot = 0; slot < kSlotsPerBlock; ++slot) {
      const std::sig_atomic_t use = block->inUse[slot];
      if (is(use, Remembered::File)) ::unlink(block->names[slot]);
      if (is(use, Remembered::Folder)) removeFolder(block->names[slot]);
    }
  }
  // Made folders within made folders: the inner ones go first, whatever their order.
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    for (SlotBlock* block = &firstBlock; block != nullptr; block = block->next.load()) {
      for (int slot = 0; slot < kSlotsPerBlock; ++slot) {
        if (is(block->inUse[slot], Remembered::MadeFolder) && ::rmdir(block->names[slot]) == 0)
          removed = true;
      }
    }
    if (!removed) break;
  }
}

extern "C" void removeTemporariesAndEnd(int signal) {
  removing.fetch_add(1);
  if (deferring.load() != 0) {
    // A commit is under way on another thread: it ends the program once it is done.
    deferredSignal = signal;
    removing.fetch_sub(1);
    return;
  }
  removeRemembered();
  // The signal's own action ends the program, with the status a shell expects of it,
  // once this handler returns and the signal is no longer held.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

// Where a signal would still end the program outright (nobody handles or ignores it),
// it now removes the temporary files first.
void removeTemporariesOnEnd() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_mask = endingSignals();
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns so the flag is seen
  for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

bool interruptRequested() { return pendingSignal != 0; }

int interruptSignal() { return pendingSignal; }

void throwInterrupt() {
  const int signal = pendingSignal;
  const char* name = signal == SIGTERM  ? "terminated"
                     : signal == SIGHUP ? "hung up"
                                        : "interrupted";
  throw ProgramEnd{128 + (signal != 0 ? signal : SIGINT), std::string(name) + "; nothing saved"};
}

int rememberTemporary(const char* path, Remembered kind) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  const std::lock_guard<std::mutex> lock(claiming);
  SignalsHeld held;
  int base = 0;
  for (SlotBlock* block = &firstBlock;; block = block->next.load(), base += kSlotsPerBlock) {
    for (int slot = 0; slot < kSlotsPerBlock; ++slot) {
      if (block->inUse[slot]) continue;
      std::strcpy(block->names[slot], path);
      block->inUse[slot] = 1 + static_cast<int>(kind);
      removeTemporariesOnEnd();
      return base + slot;
    }
    if (block->next.load() == nullptr) {
      auto* more = new (std::nothrow) SlotBlock;
      if (more == nullptr) return -1;
      block->next.store(more);
    }
  }
}

void forgetTemporary(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(claiming);
  SlotBlock* block = &firstBlock;
  for (; slot >= kSlotsPerBlock && block != nullptr; slot -= kSlotsPerBlock)
    block = block->next.load();
  if (block != nullptr) block->inUse[slot] = 0;
}

SignalsDeferred::SignalsDeferred() {
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
  deferring.store(1);
  // A handler already removing the temporary files ends the program: nothing may start.
  while (removing.load() != 0) sched_yield();
}

SignalsDeferred::~SignalsDeferred() {
  deferring.store(0);
  // A signal held back on this thread comes now; one another thread took note of, next.
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  if (const int signal = deferredSignal; signal != 0) {
    removeTemporariesAndEnd(signal);
  }
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace ddv
