# The program runs of the bad-input table again, each under Valgrind's
# memcheck (binaries of the normal test build): a memory error or a lost
# block fails the row.
set -euo pipefail
BRENVIK_MEMCHECK=1 ctest --test-dir build/test -R 'BadInput' -j "$(nproc)" --output-on-failure --no-tests=error
