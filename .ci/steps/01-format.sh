# The C++ sources follow .clang-format (apply it with
# `git ls-files '*.cpp' '*.h' | xargs clang-format -i`).
set -euo pipefail
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
