# The whole test suite built by GCC with warnings as errors (build/werror).
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset werror
