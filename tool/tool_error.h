// The one error type of brenvik-tool's commands: a message that names the
// file and the reason. The program prints it on standard error, prefixed
// with its own name, and exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace brenvik {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "path: reason"
[[noreturn]] inline void failFile(const std::string& path, const std::string& reason) {
  throw ToolError(path + ": " + reason);
}

}  // namespace brenvik
