# The whole test suite again, built by GCC with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery: any report fails its test).
set -euo pipefail
cmake --workflow --preset asan
