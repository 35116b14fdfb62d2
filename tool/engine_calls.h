// How brenvik-tool hands pictures to the engine.
#pragma once

#include "tool_error.h"

#include <brenvik/failure.h>
#include <brenvik/io/bmp_reader.h>

#include <new>
#include <string>
#include <utility>

namespace brenvik {

// Fills the engine's pictureHeaders as the headers of a canonical 24-bit BMP
// of the picture's size and row order: the engine learns the bit depth
// (and so bytesPerPixel and rowStride) from there.
void describeBgrPicture(int width, int height, bool topDown);
inline void describeBgrPicture(const BmpPicture& picture) {
  describeBgrPicture(picture.width, picture.height, picture.topDown);
}

// Runs buildRdctMatrix once per process with its report header sent to
// standard error, so that standard output carries nothing but results.
void buildRdctMatrixOnStderr();

// Runs an engine call with its failures thrown: a failure becomes the
// ToolError "file: reason" (the engine's text without "Error: "), and the
// engine is ready for the next call. A failed allocation of the tool's own
// around it is "file: out of memory", as the engine's is.
template <typename Call>
decltype(auto) engineCall(const std::string& file, Call&& call) {
  try {
    ScopedFailureMode guard(FailureMode::throwFailure);
    return std::forward<Call>(call)();
  } catch (const Failure& failure) {
    failFile(file, failure.what());
  } catch (const std::bad_alloc&) {
    failFile(file, "out of memory");
  }
}

}  // namespace brenvik
