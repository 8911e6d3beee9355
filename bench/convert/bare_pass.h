#pragma once

#include <cstdint>
#include <string>

namespace ddv::bench {

// The floor the scan is measured against: the recording read with read(2) in 64 KiB
// blocks and every byte summed, nothing else. Returns the sum, so that no compiler can
// leave the loop out.
std::uint64_t barePass(const std::string& path);
// The same compiled at -O2, where the compiler leaves the sum a byte at a time: the floor
// the program's own history was measured against.
std::uint64_t barePassO2(const std::string& path);

}  // namespace ddv::bench
