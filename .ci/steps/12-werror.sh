# The whole test suite compiled by GCC with no warning. The README's test
# command has just built it from scratch (.ci/run keeps that build's output
# in $BRENVIK_TEST_BUILD_LOG): when the log shows every object of build/test
# compiled by GCC, a warning in it fails this step, as -Werror would have
# failed the build. Otherwise (a log of an incremental build, or no log) the
# suite is built again by GCC with warnings as errors (build/werror).
set -euo pipefail
log=${BRENVIK_TEST_BUILD_LOG:-}
if [ -n "$log" ] && [ -s "$log" ] && [ -f build/test/build.ninja ] \
   && grep -qx 'set(CMAKE_CXX_COMPILER_ID "GNU")' build/test/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  objects=$(ninja -C build/test -t targets all | grep -c ': C\(XX\)\?_COMPILER' || true)
  compiled=$(grep -c '^\[[0-9]*/[0-9]*\] Building CX\?X\? object' "$log" || true)
  if [ "$objects" -gt 0 ] && [ "$compiled" -eq "$objects" ]; then
    if grep -E ':[0-9]+:[0-9]+: warning: ' "$log"; then
      echo "the test build printed compiler warnings (above)" >&2
      exit 1
    fi
    echo "the test build compiled all $objects objects with GCC and no warning"
    exit 0
  fi
fi
CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset werror
