#pragma once
// The scheduling priority of single threads. On Linux the nice value is each thread's own,
// and a thread inherits its maker's: a reading whose thread is lowered has its prep's
// threads lowered too.

namespace ddv::rescue {

// The lowest priority: such a thread runs only on CPU that no other wants.
inline constexpr int kLowestPriority = 19;

// The calling thread's nice value.
int threadPriority();

// Lowers the calling thread alone to kLowestPriority (no privilege is needed); false when
// it was not lowered (already there, or refused).
bool lowerThisThread();

// Raises every thread of this process that is below `nice` back to it, those made
// meanwhile by a thread being raised included. False when a raise was refused: without
// CAP_SYS_NICE that needs an RLIMIT_NICE (ulimit -e) of 20 - `nice` at least; the soft
// limit is lifted towards the hard one for it first.
bool raiseLoweredThreads(int nice);

}  // namespace ddv::rescue
