#pragma once

namespace ddv::prep {

// The converter's input: 8-bit unsigned mono samples at 44,100 per second, centre 128.
inline constexpr int kOutputRate = 44100;
// One bit cell at 44,100 Hz: the length the converter's windows are made for.
inline constexpr double kConverterCell = 32;

}  // namespace ddv::prep
