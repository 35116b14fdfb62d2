/*
 * Flushes standard output first, so messages follow output already printed.
 */
#include "tool_error.h"

#include <cstdio>

namespace brenvik {

void printToolMessage(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "brenvik-tool: %s\n", text.c_str());
}

}  // namespace brenvik
