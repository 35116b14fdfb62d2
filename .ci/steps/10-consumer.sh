# The engine and brenvik::io as another C++ project uses them: installed with `cmake --install`
# into a temporary prefix and found there with find_package(brenvik) and with
# pkg-config, and taken in with add_subdirectory. Each build compiles the C++
# example of docs/cpp.md ("Using the engine from C++") together with tests/consumer/consumer.cpp and runs it
# on tests/data/f6x5.bmp.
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

echo "-- install into a temporary prefix"
# Configured for another prefix on purpose: --prefix must be enough.
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/nonexistent \
  -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_TOOL=OFF -DBRENVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null

echo "-- find_package(brenvik)"
cmake -S tests/consumer -B "$work/package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DBRENVIK_EXAMPLE="$work/example.cpp" >/dev/null
cmake --build "$work/package" -j "$jobs" >/dev/null
check "$work/package/consumer"

echo "-- only public headers installed"
if find "$work/prefix" -name '*_fast.h' -o -name exact_simd.h | grep -q .; then
  echo "internal headers were installed" >&2
  exit 1
fi

echo "-- pkg-config brenvik-io"
pc=$(dirname "$(find "$work/prefix" -name brenvik.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs brenvik-io)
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
