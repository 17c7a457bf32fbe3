#!/usr/bin/env bash
# Builds everything and runs every test. Does all set-up on a fresh machine.
#   ./test.sh            main build + sanitizer/fuzz build, all tests
#   WD_QUICK=1 ./test.sh main build only (for a fast local loop)
# With CI=true a test that misses a system tool fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --tests

jobs=$(nproc)

# The real-world documents of some tests (see the README): ../shared/fixtures unless
# WD_FIXTURES names another folder.
fixtures=()
[ -n "${WD_FIXTURES:-}" ] && fixtures=(-DWD_FIXTURES_DIR="$(cd "$WD_FIXTURES" && pwd)")

# Each ctest run leaves its results in FOLDER/ctest-results.xml; the skipped tests, with
# their reasons, are told at the end.
skips=()
run_ctest() { # build folder, title, then more ctest arguments
  local folder=$1 title=$2
  shift 2
  # ctest takes a relative results file from the build folder, not from here.
  local results=$PWD/$folder/ctest-results.xml
  ctest --test-dir "$folder" -j"$jobs" --output-on-failure --timeout 600 --no-tests=error \
    --output-junit "$results" "$@"
  skips+=("$results" "$title")
}
tell_skips() {
  local i
  for ((i = 0; i < ${#skips[@]}; i += 2)); do
    python3 scripts/skipped-tests.py "${skips[i]}" "${skips[i + 1]}"
  done
}

# Tests and benchmarks on explicitly: ./run.sh turns them off in the same build folder.
# Line tables are all a failing test's report needs; full debug information takes a third
# of this build's time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_TESTS=ON -DWD_BENCH=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  "${fixtures[@]}" >/dev/null
cmake --build build -j"$jobs"
run_ctest build "main build"

# Root passes permission checks that an ordinary user meets (writing a read-only file,
# changing its attributes), and nearly every test touches files: the main build's tests
# run once more as root without its privileges, which meets those checks as the owner of
# the build, with a temporary folder of its own. Those that act as another user skip.
if [ "$(id -u)" -eq 0 ]; then
  user_tmp=$(mktemp -d)
  trap 'rm -rf "$user_tmp"' EXIT
  results=$PWD/build/ctest-results-unprivileged.xml
  env -i PATH="$PATH" LANG=C.UTF-8 HOME="$user_tmp" TMPDIR="$user_tmp" CI="${CI:-}" \
    setpriv --inh-caps=-all --bounding-set=-all \
    ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 --no-tests=error \
    --output-junit "$results"
  skips+=("$results" "main build without root's privileges")
fi

if [ "${WD_QUICK:-0}" != 1 ]; then
  # The windowless half again under AddressSanitizer and UndefinedBehaviorSanitizer,
  # with the libFuzzer targets, which need clang.
  # Line tables are all a sanitizer's report needs, and full debug information is what
  # makes this build slow on a small machine.
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DWD_WITH_QT=OFF -DWD_SANITIZE=ON -DWD_FUZZ=ON -DWD_TESTS=ON -DWD_BENCH=OFF \
    "${fixtures[@]}" >/dev/null
  cmake --build build-san -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-san "sanitizer build"
fi

tell_skips
