/*
 * Turns typed answers into settings by exact, case-sensitive comparison: "take.WAV" becomes
 * "take.WAV.wav", and "Yes" leaves the view off.
 */
#include "driver/driver.h"

namespace ddv {

std::string recordingName(std::string answer) {
  if (answer.size() < 4 || answer.compare(answer.size() - 4, 4, ".wav") != 0) answer += ".wav";
  return answer;
}

bool wantsWaveform(const std::string& answer) {
  return answer == "y" || answer == "yes" || answer == "Y" || answer == "YES";
}

}  // namespace ddv
