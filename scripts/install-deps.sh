#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with. Idempotent:
# packages already present are left alone, so a second run costs nothing.
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev gstreamer1.0-plugins-good
  libcurl4-openssl-dev libssl-dev libunicorn-dev nasm libattr1-dev
)
# Every tool a test runs is named here, even one that arrives with another package today.
# llvm brings llvm-symbolizer, without which the sanitizers' leak suppressions cannot
# match function names. util-linux has setpriv, for the tests as an ordinary user. The
# tests on a real X server run Xvfb, xdotool and xprop (x11-utils).
test_pkgs=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev llvm python3 util-linux dosfstools mtools cabextract
  python3-pyftpdlib python3-aiosmtpd poppler-utils python3-olefile libgsf-bin
  libreoffice-writer-nogui libreoffice-calc-nogui xvfb xdotool x11-utils
)

# Only the side-by-side scan benchmark (bench/peer_scan) runs these.
bench_pkgs=(yara clamav hyperfine strace)

want=("${build_pkgs[@]}")
for flag in "$@"; do
  case "$flag" in
    --tests) want+=("${test_pkgs[@]}") ;;
    --bench) want+=("${bench_pkgs[@]}") ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing packages (${missing[*]}): run it as root once, or install sudo and run it again." >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
