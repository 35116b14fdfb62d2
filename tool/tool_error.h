// The one error type of brenvik-tool's commands, a message that names the
// file and the reason, and the one place that prints the tool's messages.
#pragma once

#include <brenvik/io/file_error.h>

#include <stdexcept>
#include <string>

namespace brenvik {

// A refused file or a failed I/O step: the program prints it on standard
// error, prefixed with its own name, and exits with status 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wrong usage found once the arguments are parsed (a name whose extension
// says no format, two data outputs on standard output): the program prints
// it with where help is and exits with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "path: reason"
[[noreturn]] inline void failFile(const std::string& path, const std::string& reason) {
  throw ToolError(path + ": " + reason);
}

// A failed file step, in brenvik::io's words: "path: read failed: Input/output error".
[[noreturn]] inline void failFileStep(FileError step, const std::string& path, int osError) {
  throw ToolError(fileFailureText(step, path, osError));
}

// Prints "brenvik-tool: <text>" and a line end on standard error, after
// whatever standard output holds so far.
void printToolMessage(const std::string& text);

// -q/--quiet: standard error carries nothing but errors. Without it, the
// coder's report header (the lines "Used Color Transform: ", "Direct: ",
// "Inverse: " and "RDCT " the engine prints when it first builds its
// matrix), a summary line per output, notes and progress go there too.
// Standard output carries the same results either way.
bool& quietRun();

// The same as printToolMessage, unless the run is quiet: a note, not an error.
void printToolNote(const std::string& text);

// The help text of -q/--quiet, the same in every command.
extern const char* const quietHelp;

}  // namespace brenvik
