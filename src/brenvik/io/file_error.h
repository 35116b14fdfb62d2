// Failures of brenvik::io's file steps (opening, reading, writing, giving an
// output its name): one code per step, its text from fileErrorMessage, and
// the error the system gave, so that a caller can print "path: step: reason"
// or raise its own language's error for that errno.
#pragma once

#include <stdexcept>
#include <string>

namespace brenvik {

enum class FileError : int {
  cannotOpen,             // an input
  readFailed,             // an input
  isADirectory,           // an input that is a folder (osError EISDIR, not repeated in the text)
  cannotOpenForWriting,   // an output written in place (a device, a pipe)
  cannotCreateTemporary,  // the temporary file beside an output
  temporaryPathTooLong,   // or too many output files at once
  writeFailed,
  cannotWrite,  // giving the complete output its name
  cannotSyncFolder,
  overwritesInput,   // an output that names one of the inputs
  outputsInOneFile,  // two outputs that name one file
};

const char* fileErrorMessage(FileError error);

// "path: message", followed by ": " and the system's text when osError is
// set, and by " " and `detail` when that is given (the input an output
// would overwrite): "in.bmp: read failed: Input/output error".
std::string fileFailureText(FileError error, const std::string& path, int osError, const std::string& detail = "");

// Thrown by the file steps; what() is fileFailureText.
struct FileFailure : std::runtime_error {
  FileFailure(FileError error, std::string path, int osError, std::string detail = "");
  FileError error;
  std::string path;
  int osError;  // errno, 0 when the system gave none
};

}  // namespace brenvik
