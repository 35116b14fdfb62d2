// The one error type of brenvik-tool's commands, a message that names the
// file and the reason, and the one place that prints the tool's messages.
#pragma once

#include <stdexcept>
#include <string>

namespace brenvik {

// A refused file or a failed I/O step: the program prints it on standard
// error, prefixed with its own name, and exits with status 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "path: reason"
[[noreturn]] inline void failFile(const std::string& path, const std::string& reason) {
  throw ToolError(path + ": " + reason);
}

// Prints "brenvik-tool: <text>" and a line end on standard error, after
// whatever standard output holds so far.
void printToolMessage(const std::string& text);

}  // namespace brenvik
