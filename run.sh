#!/usr/bin/env bash
# Builds the suite and starts it from the product folder on its shipped data: the
# protection service stand-in, then the console. The service ends with the console.
set -euo pipefail
cd "$(dirname "$0")"

# The windows need a display; Qt would otherwise abort with a message about its platform
# plugin. Headless runs name their platform themselves.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: the console's windows need a display, and none is set (DISPLAY, WAYLAND_DISPLAY)." >&2
  echo "Run it from a desktop session, or headless with: QT_QPA_PLATFORM=offscreen ./run.sh" >&2
  exit 2
fi

./scripts/install-deps.sh

# Only what ships: the tests and benchmarks need the packages that ./test.sh installs,
# and it turns them on again in this build folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_TESTS=OFF -DWD_BENCH=OFF \
  >/dev/null
cmake --build build -j"$(nproc)" --target product

stage=build/stage
if [ ! -x "$stage/wdfw.exe" ]; then
  echo "The product folder is $stage; the console wdfw.exe is not built yet."
  echo "It would start: $stage/wdfw.exe"
  exit 0
fi

# The service reads the console's configuration file when the console tells it to.
out=$(mktemp)
"$stage/wdrtpd" --config "$stage/WARDMERE.Cfg" >"$out" &
rtpd=$!
cleanup() {
  kill "$rtpd" 2>/dev/null || true
  wait "$rtpd" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT
# It says "ready" once it listens; a service that could not start leaves the console
# to run without it.
for _ in $(seq 50); do
  grep -q ready "$out" && break
  kill -0 "$rtpd" 2>/dev/null || break
  sleep 0.1
done

status=0
"$stage/wdfw.exe" "$@" || status=$?
exit "$status"
