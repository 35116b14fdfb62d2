// One field of a CSV row: as it is, or quoted (with its quotes doubled) when
// it holds a comma, a quote or a line end.
#pragma once

#include <string>

namespace brenvik {

inline std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace brenvik
