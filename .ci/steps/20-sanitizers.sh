# The whole test suite again, built by GCC with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery: any report fails its test), its
# tests on every processor as the other builds run theirs.
set -euo pipefail
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset asan
