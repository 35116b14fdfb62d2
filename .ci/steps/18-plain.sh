# The engine's test suite built without the fast kernels (build/plain): every
# operation on its plain code.
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset plain
