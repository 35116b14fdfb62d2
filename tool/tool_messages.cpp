/*
 * Prints the tool's messages on standard error and holds the quiet switch, which drops notes but
 * not messages printed directly.
 */
#include "tool_error.h"

#include <cstdio>

namespace brenvik {

void printToolMessage(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "brenvik-tool: %s\n", text.c_str());
}

bool& quietRun() {
  // Starts false; callers change it by assigning through the returned reference.
  static bool quiet = false;
  return quiet;
}

void printToolNote(const std::string& text) {
  if (!quietRun()) printToolMessage(text);
}

const char* const quietHelp =
    "Print nothing but errors on standard error: no coder's report header (the lines 'Used Color Transform: ', "
    "'Direct: ', 'Inverse: ', 'RDCT ' the engine prints when it first builds its matrix, printed as always without "
    "-q), no summary, no note, no progress";

}  // namespace brenvik
