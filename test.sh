#!/usr/bin/env bash
# Builds everything and runs every test. Does all set-up on a fresh machine.
#   ./test.sh            main build + sanitizer/fuzz build, all tests
#   WD_QUICK=1 ./test.sh main build only (for a fast local loop)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --tests

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600

if [ "${WD_QUICK:-0}" != 1 ]; then
  # The windowless half again under AddressSanitizer and UndefinedBehaviorSanitizer,
  # with the libFuzzer targets, which need clang.
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWD_WITH_QT=OFF -DWD_SANITIZE=ON -DWD_FUZZ=ON -DWD_BENCH=OFF >/dev/null
  cmake --build build-san -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san -j"$jobs" --output-on-failure --timeout 600
fi
