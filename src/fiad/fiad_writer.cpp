#include "fiad/fiad_writer.h"

#include "platform/program_end.h"

namespace ddv {

void SAVEFIAD(State& s, Platform& io) {
  (void)s;
  io.input.close();
  endProgram(kExitDone);
}

}  // namespace ddv
