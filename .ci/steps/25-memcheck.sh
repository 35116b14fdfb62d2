# The program runs of the bad-input and write-failure tables again, each
# under Valgrind's memcheck (binaries of the normal test build): a memory
# error or a lost block fails the row.
set -euo pipefail
BRENVIK_MEMCHECK=1 ctest --test-dir build/test -R '(BadInput|WriteFailure)' -j "$(nproc)" \
  --output-on-failure --no-tests=error
