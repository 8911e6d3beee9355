#pragma once
// The scheduling priority of single threads. On Linux a thread's policy and nice value are
// its own, and a thread inherits its maker's: a reading whose thread is lowered has its
// prep's threads lowered too.

namespace ddv::rescue {

// The calling thread's nice value.
int threadPriority();

// Lowers the calling thread alone to the lowest priority there is (no privilege is
// needed): the idle policy, under which it runs only on CPU no other thread wants and
// gives way at once to one that wakes, and the largest nice value. False when it was not
// lowered (it already was, or it was refused).
bool lowerThisThread();

// Raises every lowered thread of this process back to the normal policy at `nice`, those
// made meanwhile by a thread being raised included. False when a raise was refused:
// without CAP_SYS_NICE it needs an RLIMIT_NICE (ulimit -e) of 20 - `nice` at least; the
// soft limit is lifted towards the hard one for it first.
bool raiseLoweredThreads(int nice);

}  // namespace ddv::rescue
