/*
 * Hands the console one-character views into the answer; an empty answer prints nothing.
 */
#include "platform/display.h"

#include "platform/console.h"

namespace ddv {

void echoAnswer(Console& console, std::string_view answer) {
  for (std::size_t i = 0; i < answer.size(); ++i) console.print(answer.substr(i, 1));
}

}  // namespace ddv
