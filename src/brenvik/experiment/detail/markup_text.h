// Text inside the SVG plots and the HTML reports: every character that could
// end a text or a quoted attribute value (& < > " ') written as a character
// reference, so that a file or curve name shows as it is.
#pragma once

#include <string>

namespace brenvik {

inline std::string markupEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace brenvik
