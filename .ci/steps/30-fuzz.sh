# Every libFuzzer target for half a minute, on seeds made from the corpus
# and the kept findings; any finding fails the run (locally:
# scripts/run-fuzzers 300 for longer runs).
set -euo pipefail
scripts/run-fuzzers "${FUZZ_SECONDS:-30}"
