#include "platform/local_time.h"

#include <ctime>

namespace ddv {

std::string localDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[40];
  std::size_t n = std::strftime(text, sizeof text - 1, "%Y-%m-%dT%H:%M:%S%z", &local);
  // +0100 as +01:00, in place (std::string::insert here trips GCC 12's false -Wrestrict).
  if (n == 24) {
    text[24] = text[23];
    text[23] = text[22];
    text[22] = ':';
    n = 25;
  }
  return std::string(text, n);
}

}  // namespace ddv
