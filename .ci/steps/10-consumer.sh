# The engine, brenvik::io and brenvik::experiment as another C++ project uses
# them: configured once, installed with `cmake --install` into a temporary
# prefix and found there with find_package(brenvik) and with pkg-config, and
# taken in with add_subdirectory. Each build compiles the C++ example of
# docs/cpp.md ("Using the engine from C++") together with
# tests/consumer/consumer.cpp and runs it on tests/data/f6x5.bmp. The install
# holds both programs, and every header it holds compiles on its own against
# the installed tree; the find_package build also compiles a file that
# includes all of them.
set -euo pipefail
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

awk '/^## Using the engine from C\+\+/ { inSection = 1 }
     inSection && /^```cpp$/ { inCode = 1; next }
     inCode && /^```$/ { exit }
     inCode' docs/cpp.md > "$work/example.cpp"
if [ ! -s "$work/example.cpp" ]; then
  echo "docs/cpp.md has no C++ example under 'Using the engine from C++'" >&2
  exit 1
fi

check() {  # the consumer's last line for the 6x5 fixture
  local out
  out=$("$@" "$root/tests/data/f6x5.bmp")
  printf '%s\n' "$out"
  [ "$(printf '%s' "$out" | tail -n 1)" = "6x5 picture: 100 of 100 bytes back" ]
}

echo "-- install into a temporary prefix, from the first configure"
if [ -f build/release/CMakeCache.txt ]; then
  # The README's release build (05-readme-program.sh made it, configured
  # once): `cmake --install --prefix` after its build is all a user runs.
  cmake --build build/release -j "$jobs" >/dev/null
  cmake --install build/release --prefix "$work/prefix" >/dev/null
else
  # Configured for another prefix on purpose: --prefix must be enough.
  cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/nonexistent \
    -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_BENCH=OFF -DBRENVIK_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
fi

echo "-- the programs, and the one project version"
version=$(sed -n 's/^project(brenvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ]
[ -x "$work/prefix/bin/brenvik" ]
[ "$("$work/prefix/bin/brenvik-tool" --version)" = "brenvik-tool $version" ]
grep -q "PACKAGE_VERSION \"$version\"" "$(find "$work/prefix" -name brenvikConfigVersion.cmake)"

echo "-- only public headers installed, each compiling on its own"
if find "$work/prefix" -name '*_fast.h' -o -name exact_simd.h -o -name '*_steps.h' -o -name code_word.h \
    -o -name detail | grep .; then
  echo "internal headers were installed" >&2
  exit 1
fi
pc=$(dirname "$(find "$work/prefix" -name brenvik.pc | head -n 1)")
headerFlags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags brenvik-io brenvik-experiment)
(cd "$work/prefix/include" && find brenvik -name '*.h' | sort) > "$work/headers"
[ "$(wc -l < "$work/headers")" -gt 0 ]
sed 's|.*|#include <&>|' "$work/headers" > "$work/all_headers.cpp"
# One compiler run a header, a few at once: a header that leans on one that is
# not installed, or on an include it does not make itself, fails here.
export CXX_FOR_HEADERS="${CXX:-g++}" HEADER_FLAGS="$headerFlags"
xargs -P "$jobs" -I{} sh -c 'printf "#include <%s>\n" "$1" | $CXX_FOR_HEADERS -std=c++20 -fsyntax-only -Wall -Wextra -Werror $HEADER_FLAGS -x c++ - || { echo "installed header $1 does not compile on its own" >&2; exit 255; }' _ {} < "$work/headers"

echo "-- find_package(brenvik)"
cmake -S tests/consumer -B "$work/package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DBRENVIK_EXAMPLE="$work/example.cpp" \
  -DBRENVIK_ALL_HEADERS="$work/all_headers.cpp" >/dev/null
cmake --build "$work/package" -j "$jobs" >/dev/null
check "$work/package/consumer"

echo "-- pkg-config brenvik-io brenvik-experiment"
flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs brenvik-io brenvik-experiment)
case "$flags" in *"$work/prefix"*) ;; *) echo "pkg-config flags miss the prefix: $flags" >&2; exit 1 ;; esac
"${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Werror tests/consumer/consumer.cpp "$work/example.cpp" $flags -o "$work/pkgconfig-consumer"
check "$work/pkgconfig-consumer"

echo "-- add_subdirectory"
cmake -S tests/consumer -B "$work/subdirectory" -DCMAKE_BUILD_TYPE=Release \
  -DBRENVIK_CONSUMER_SOURCE="$root" -DBRENVIK_EXAMPLE="$work/example.cpp" >/dev/null
cmake --build "$work/subdirectory" -j "$jobs" >/dev/null
# Only the libraries and the brenvik program come with it, not brenvik's
# tests, and no install rules.
if [ -e "$work/subdirectory/brenvik/tests" ]; then
  echo "add_subdirectory also configured brenvik's tests" >&2
  exit 1
fi
if grep -q brenvik_engine "$work/subdirectory/cmake_install.cmake" "$work/subdirectory/brenvik/cmake_install.cmake" 2>/dev/null; then
  echo "add_subdirectory also brought brenvik's install rules" >&2
  exit 1
fi
check "$work/subdirectory/consumer"
