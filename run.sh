#!/usr/bin/env bash
# Builds the suite and starts it from the product folder on its shipped data.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target product

stage=build/stage
if [ ! -x "$stage/wdfw.exe" ]; then
  echo "The product folder is $stage; the console wdfw.exe is not built yet."
  echo "It would start: $stage/wdfw.exe"
  exit 0
fi
exec "$stage/wdfw.exe" "$@"
