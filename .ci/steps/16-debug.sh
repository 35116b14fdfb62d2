# The whole test suite unoptimised (-O0, warnings as errors; build/debug):
# results are the same bits at every optimisation level.
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset debug
