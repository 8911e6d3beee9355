#pragma once
// A JSON value as the reports write it: indented by two, with a line end. JSON is UTF-8,
// and the names a report holds are the user's file names, which need not be: a byte of a
// string or a key that is not UTF-8 is written as the text \xHH (platform/visible_text.h),
// as every message shows it, instead of failing the whole report after the work.
//
// A template over the JSON library's value type (nlohmann::json or ordered_json), so that
// the platform need not link the library: the tools that write JSON do.

#include <string>

#include "platform/visible_text.h"

namespace ddv {

template <class Json>
void makeUtf8(Json& value) {
  if (value.is_string()) {
    auto& text = value.template get_ref<std::string&>();
    text = utf8Text(text);
  } else if (value.is_array()) {
    for (auto& item : value) makeUtf8(item);
  } else if (value.is_object()) {
    Json fixed = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      makeUtf8(it.value());
      fixed[utf8Text(it.key())] = std::move(it.value());
    }
    value = std::move(fixed);
  }
}

template <class Json>
std::string jsonText(Json value) {
  makeUtf8(value);
  return value.dump(2) + "\n";
}

}  // namespace ddv
