# The whole test suite built without the fast kernels (build/plain): every
# operation on its plain code. Unoptimised, so that a call of a kernel left
# without its declining stand-in (src/brenvik/plain_only.cpp) fails to link.
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset plain
