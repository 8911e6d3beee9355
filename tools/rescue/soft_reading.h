#pragma once
// The second receiver (receiver/receiver.h) as a reading of a take. It reads the take's own
// samples, its channels mixed, at the take's rate: prep's output is made for the
// converter's templates (rebuilt edges, 8-bit steps, silence where prep saw no tape) and
// holds little of what soft values need (on the margin benchmark's takes the receiver
// passed 63 of 80 copies in white noise at -4 dB from the take itself and none from prep's
// filtered wave). Its soft bits are framed by rescue's own framer (rescue/side_framer.h)
// like any reading's bits, every mark keeping the log-likelihood ratio of each bit after it
// for the merge's soft combining and repair.

#include <atomic>
#include <string>
#include <vector>

#include "rescue/copy_signal.h"
#include "rescue/evidence.h"
#include "rescue/take.h"

namespace ddv::rescue {

// Reads take number `takeIndex` with the receiver. `progress`, when given, follows how far
// it has come (0 to 1); once `stop` is set it ends within a block of the take and throws
// Cancelled (platform/progress.h). A take that cannot be read gives a reading that saw
// nothing, saying why; what it could not be read past, it says too.
// `closeViews`: the records whose copies' signal it keeps, passing or not.
Reading receiverReading(const TakeInfo& take, int takeIndex, const std::string& name,
                        const std::vector<RecordAddress>& closeViews = {},
                        std::atomic<double>* progress = nullptr,
                        const std::atomic<bool>* stop = nullptr);

}  // namespace ddv::rescue
