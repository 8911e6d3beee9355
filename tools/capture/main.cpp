// deduvidiro-capture: records a tape from the sound card, with a level meter and a live
// decoding of its records. See --help.
#include <cstdio>

#include "capture/options.h"
#include "capture/session.h"

int main(int argc, char** argv) {
  using namespace ddv::capture;
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "deduvidiro-capture: %s\n(deduvidiro-capture --help shows the options)\n", e.what());
    return 64;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("deduvidiro-capture 0.4");
    return 0;
  }
  const ddv::ProgramEnd end = options.listDevices ? listDevices() : recordTake(options);
  if (!end.message.empty()) std::fprintf(stderr, "deduvidiro-capture: %s\n", end.message.c_str());
  return end.status;
}
