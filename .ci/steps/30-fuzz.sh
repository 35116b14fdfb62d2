# Every libFuzzer target for about a minute, on seeds made from the corpus
# and the kept findings; any finding fails the run.
set -euo pipefail
scripts/run-fuzzers "${FUZZ_SECONDS:-60}"
