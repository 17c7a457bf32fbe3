#!/usr/bin/env bash
# Builds everything and runs every test. Does all set-up on a fresh machine.
#   ./test.sh            main build + sanitizer/fuzz build, all tests
#   WD_QUICK=1 ./test.sh main build only (for a fast local loop)
# With CI=true a test that misses a system tool fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --tests

jobs=$(nproc)

# Tests and benchmarks on explicitly: ./run.sh turns them off in the same build folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_TESTS=ON -DWD_BENCH=ON \
  >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 --no-tests=error

# Root may do what the owner of a file may not (change the attributes of a read-only file,
# for one): the tests of the platform layer, the stand-ins and the console's files run
# once more as an unused uid with a temporary folder of its own. It reads the build
# folder; ctest writes its logs beside a test file of its own that includes the build's.
if [ "$(id -u)" -eq 0 ]; then
  uid=4242
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do
    uid=$((uid + 1))
  done
  user_tmp=$(mktemp -d)
  trap 'rm -rf "$user_tmp"' EXIT
  mkdir "$user_tmp/ctest"
  echo "subdirs(\"$(pwd)/build\")" >"$user_tmp/ctest/CTestTestfile.cmake"
  as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  if "${as_user[@]}" test -r "$(pwd)/build/CTestTestfile.cmake"; then
    chown -R "$uid:$uid" "$user_tmp"
  else
    # A parent folder closed to others (a checkout under /root): root without its
    # privileges meets the same permission checks as an ordinary user.
    echo "The build folder is closed to uid $uid: these tests run as root without privileges."
    as_user=(setpriv --inh-caps=-all --bounding-set=-all)
  fi
  env -i PATH="$PATH" LANG=C.UTF-8 HOME="$user_tmp" TMPDIR="$user_tmp" CI="${CI:-}" \
    "${as_user[@]}" \
    ctest --test-dir "$user_tmp/ctest" -j"$jobs" --output-on-failure --timeout 600 \
    --no-tests=error -L '^(platform|outside|files)$'
fi

if [ "${WD_QUICK:-0}" != 1 ]; then
  # The windowless half again under AddressSanitizer and UndefinedBehaviorSanitizer,
  # with the libFuzzer targets, which need clang.
  # Line tables are all a sanitizer's report needs, and full debug information is what
  # makes this build slow on a small machine.
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DWD_WITH_QT=OFF -DWD_SANITIZE=ON -DWD_FUZZ=ON -DWD_TESTS=ON -DWD_BENCH=OFF >/dev/null
  cmake --build build-san -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san -j"$jobs" --output-on-failure --timeout 600 --no-tests=error
fi
