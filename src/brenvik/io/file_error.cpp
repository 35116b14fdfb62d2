/*
 * Turns a failure code, a path and an errno into one line of text, which the exception's
 * constructor builds once and hands to its base for what().
 */
#include <brenvik/io/file_error.h>

#include <cstring>
#include <utility>

namespace brenvik {

const char* fileErrorMessage(FileError error) {
  switch (error) {
    case FileError::cannotOpen: return "cannot open";
    case FileError::readFailed: return "read failed";
    case FileError::isADirectory: return "is a directory";
    case FileError::cannotOpenForWriting: return "cannot open for writing";
    case FileError::cannotCreateTemporary: return "cannot create a temporary file beside it";
    case FileError::temporaryPathTooLong:
      return "path of the temporary file too long, or too many output files at once";
    case FileError::writeFailed: return "write failed";
    case FileError::cannotWrite: return "cannot write";
    case FileError::cannotSyncFolder: return "cannot synchronise its folder";
    case FileError::overwritesInput: return "refusing to write over the input file";
    // The colon leads into the detail, which fileFailureText appends after a single space.
    case FileError::outputsInOneFile: return "refusing to write two outputs to one file:";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an int.
  return "unknown error";
}

std::string fileFailureText(FileError error, const std::string& path, int osError, const std::string& detail) {
  std::string text = path + ": " + fileErrorMessage(error);
  // Without the test for 0, a refusal that involves no system error would end in strerror's text
  // for success.
  if (osError != 0 && error != FileError::isADirectory) text += std::string(": ") + std::strerror(osError);
  if (!detail.empty()) text += " " + detail;
  return text;
}

// The base is initialised first, so the text is built from path before the member takes its
// contents by move.
FileFailure::FileFailure(FileError error, std::string path, int osError, std::string detail)
    : std::runtime_error(fileFailureText(error, path, osError, detail)),
      error(error),
      path(std::move(path)),
      osError(osError) {}

}  // namespace brenvik
