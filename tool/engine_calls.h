// How brenvik-tool hands pictures to the engine.
#pragma once

#include "bmp_reader.h"

#include <string>

namespace brenvik {

// Fills the engine's pictureHeaders as the headers of a canonical 24-bit BMP
// of the picture's size and row order: the engine learns the bit depth
// (and so bytesPerPixel and rowStride) from there.
void describeBgrPicture(int width, int height, bool topDown);
inline void describeBgrPicture(const BmpPicture& picture) {
  describeBgrPicture(picture.width, picture.height, picture.topDown);
}

// Runs buildRdctMatrix once per process, letting it print its report header
// on standard output as it always does; the tool then ends that line.
void buildRdctMatrixOnce();

// The same with the report header sent to standard error, so that standard
// output carries nothing but a table.
void buildRdctMatrixOnStderr();

// While an engine call that may end the process runs: a note on standard
// error naming the file, printed if the process ends inside the call (the
// engine's own "Error: ..." message is on standard output).
class EngineCall {
 public:
  EngineCall(const std::string& path, const char* doing);
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;
};

}  // namespace brenvik
