#include "platform/signals.h"

#include <csignal>
#include <cstring>

#include "platform/program_end.h"

namespace ddv {
namespace {

volatile std::sig_atomic_t pendingSignal = 0;

void onSignal(int signal) { pendingSignal = signal; }

}  // namespace

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns so the flag is seen
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interruptRequested() { return pendingSignal != 0; }

int interruptSignal() { return pendingSignal; }

void throwInterrupt() {
  const int signal = pendingSignal;
  const char* name = signal == SIGTERM ? "terminated" : signal == SIGHUP ? "hung up" : "interrupted";
  throw ProgramEnd{128 + (signal != 0 ? signal : SIGINT), std::string(name) + "; nothing saved"};
}

}  // namespace ddv
