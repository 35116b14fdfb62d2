# The whole test suite built by clang with warnings as errors (build/clang).
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset clang
