# The program runs of the bad-input table again, each under Valgrind's
# memcheck (binaries of the normal test build, build/test, which this step
# brings up to date itself): a memory error or a lost block fails the row.
set -euo pipefail
cmake --preset test >/dev/null
cmake --build --preset test
BRENVIK_MEMCHECK=1 ctest --test-dir build/test -R 'BadInput' -j "$(nproc)" --output-on-failure --no-tests=error
