#include <brenvik/failure.h>

#include <cstdio>
#include <cstdlib>

namespace brenvik {

void reportFailure(const char* context) {
  std::printf("Error: %s\n", context);
  std::fflush(stdout);
#if defined(BRENVIK_FAILURE_THROWS)
  throw FailureExit(context);
#else
  std::exit(1);
#endif
}

}  // namespace brenvik
