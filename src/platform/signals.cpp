#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/program_end.h"

namespace ddv {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t pendingSignal = 0;

void onSignal(int signal) { pendingSignal = signal; }

// The temporary files to remove when a signal ends the program. A slot's name is written
// before it is marked in use, and only ever read by the handler. A rescue of a side commits
// a FIAD file per tape file (up to 40 on a cassette side) with its report and page at once.
constexpr int kTemporarySlots = 64;
char temporaryNames[kTemporarySlots][PATH_MAX];
volatile std::sig_atomic_t temporaryInUse[kTemporarySlots];
// Runs in parallel threads (a rescue's readings) may save at once: one claims a slot at a
// time. The handler takes no lock; it only reads.
std::mutex claiming;

extern "C" void removeTemporariesAndEnd(int signal) {
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (temporaryInUse[slot]) ::unlink(temporaryNames[slot]);
  }
  // The signal's own action ends the program, with the status a shell expects of it,
  // once this handler returns and the signal is no longer held.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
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

int rememberTemporary(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  const std::lock_guard<std::mutex> lock(claiming);
  SignalsHeld held;
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (temporaryInUse[slot]) continue;
    std::strcpy(temporaryNames[slot], path);
    temporaryInUse[slot] = 1;
    removeTemporariesOnEnd();
    return slot;
  }
  return -1;
}

void forgetTemporary(int slot) {
  const std::lock_guard<std::mutex> lock(claiming);
  if (slot >= 0 && slot < kTemporarySlots) temporaryInUse[slot] = 0;
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace ddv
