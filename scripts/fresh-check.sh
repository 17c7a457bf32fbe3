#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian 12: makes a minbase root from this
# machine's own package sources and, in a clean environment, runs ./run.sh as root from a
# clone in /root (mode 0700; headless: a window script waits for the main window and
# ends it), then, as an ordinary user with a clone in their home, install-deps.sh without
# sudo (it must say what to do) and CI=true WD_QUICK=1 ./test.sh through sudo, then
# CI=true ./test.sh as root in /root. Each step has a time limit; prints each step's exit
# code, time and counts of tests run, passed and skipped; the logs stay in the work
# folder. Run by hand as root, never in CI: it takes the better part of two hours and
# several GB.
#   scripts/fresh-check.sh [WORK_FOLDER]     (default: a new folder under /var/tmp)
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh needs root (debootstrap, chroot, mounts)." >&2
  exit 1
fi
checkout=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$checkout" rev-parse HEAD)
if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "Note: uncommitted changes in $checkout are not part of the check."
fi

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends debootstrap
fi

work=${1:-$(mktemp -d /var/tmp/wd-fresh.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root

# Everything mounted under the root (by this script or by an interrupted debootstrap),
# undone deepest first however the script ends.
unmount_all() {
  local m
  for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
}
trap unmount_all EXIT
mount_in_root() { # mount arguments ..., the target last
  mkdir -p "${*: -1}"
  mount "$@"
}

results=()
# Runs a command for at most LIMIT minutes, its output to WORK/NAME.log, and notes its
# exit code (124 when the time ran out), its time and, for a test run, the counts of
# tests run, passed and skipped that ctest printed.
step() {
  local name=$1 limit=$2 start=$SECONDS status=0
  shift 2
  echo "== $name (at most $limit min; log: $work/$name.log)"
  timeout --kill-after=60 "${limit}m" bash -c '"$@"' "$name" "$@" >"$work/$name.log" 2>&1 ||
    status=$?
  results+=("$(printf '%-24s exit %3d  %6d s%s' "$name" "$status" $((SECONDS - start)) \
    "$(test_counts "$work/$name.log")")")
  echo "${results[-1]}"
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$work/$name.log"
  fi
  return "$status"
}
# "  tests: run R, passed P, skipped S" summed over every ctest run in a log.
test_counts() {
  awk '/tests passed, [0-9]+ tests failed out of/ { run += $NF; failed += $4 }
       /^Skipped tests: [0-9]+/ { skipped += $3 }
       END { if (run) printf "  tests: run %d, passed %d, skipped %d", run, run - failed - skipped, skipped }' "$1"
}
summary() {
  echo "== fresh check of $commit in $work"
  printf '%s\n' "${results[@]}"
}

# The archive that this machine installs bookworm from, in either format of its sources.
source_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
mirror=$(
  for f in "${source_files[@]}"; do
    [ -f "$f" ] || continue
    case $f in
    *.sources)
      awk -v RS= '/(^|\n)Types:[^\n]*deb([ \t\n]|$)/ &&
                  /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t\n]|$)/ &&
                  match($0, /URIs:[ \t]*[^ \t\n]+/) {
                    u = substr($0, RSTART, RLENGTH); sub(/URIs:[ \t]*/, "", u); print u }' "$f"
      ;;
    *) sed -E 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && $3 == "bookworm" { print $2 }' ;;
    esac
  done | head -n 1
)
mirror=${mirror:-http://deb.debian.org/debian}

status=0
step debootstrap 30 debootstrap --variant=minbase bookworm "$root" "$mirror" || status=$?
if [ "$status" -ne 0 ]; then
  summary
  exit "$status"
fi

# The machine's own sources (and the keyrings they name) in place of debootstrap's list.
rm -f "$root/etc/apt/sources.list"
for f in "${source_files[@]}"; do
  [ -f "$f" ] || continue
  cp "$f" "$root$f"
  for key in $(grep -ohiE '(signed-by[:=][ \t]*)/[^] \t]+' "$f" | sed -E 's/^[^/]*//'); do
    if [ -f "$key" ] && [ ! -e "$root$key" ]; then
      mkdir -p "$(dirname "$root$key")"
      cp "$key" "$root$key"
    fi
  done
done

[ -e "$root/etc/hosts" ] || cp /etc/hosts "$root/etc/hosts"

# Clones of the checkout where a new user makes them: root's in its home (mode 0700, so
# closed to other users), the ordinary user's in theirs. The outside fixtures go
# read-only beside each clone when this checkout has them.
clone_into() { # folder inside the root
  git clone -q --no-checkout "$checkout" "$root$1"
  git -C "$root$1" checkout -q --detach "$commit"
}
chmod 0700 "$root/root"
clone_into /root/main
mount_in_root -t proc proc "$root/proc"
mount_in_root -t sysfs sysfs "$root/sys"
mount_in_root --bind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount_in_root --bind /dev/pts "$root/dev/pts"
mount_in_root -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
share_fixtures_beside() { # clone folder inside the root
  local shared=$root$(dirname "$1")/shared
  [ -d "$checkout/../shared" ] || return 0
  mount_in_root --bind "$checkout/../shared" "$shared"
  mount -o remount,bind,ro "$shared"
}
share_fixtures_beside /root/main

# A clean environment, as on a new machine's login.
export root
in_root() { # user, folder, then VAR=value ... and the command line
  local user=$1 folder=$2 home=/root
  shift 2
  [ "$user" = root ] || home=/home/$user
  chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd $folder && $*"
}
export -f in_root

# The suite as a user starts it, with no display: the console waits for its main window
# and closes it. run.sh installs the build packages; the test packages stay missing for
# the ordinary user's run, which installs them through sudo.
printf 'wait TMainForm\npause 500\nclose\n' >"$root/root/run-window.txt"
step run.sh 60 in_root root /root/main QT_QPA_PLATFORM=offscreen \
  WD_WINDOW_SCRIPT=/root/run-window.txt WD_WINDOW_LOG=/root/run-window.log ./run.sh ||
  status=$?
if ! grep -q "show TMainForm" "$root/root/run-window.log" 2>/dev/null; then
  echo "run.sh: the main window was not shown"
  status=1
fi

# An ordinary user with a clone in their home. Without sudo, the package step must say
# what to do instead of failing on a missing command.
chroot "$root" useradd --create-home --shell /bin/bash tester
clone_into /home/tester/main
chroot "$root" chown -R tester:tester /home/tester/main
share_fixtures_beside /home/tester/main
nosudo=0
step deps-without-sudo 5 in_root tester /home/tester/main ./scripts/install-deps.sh --tests ||
  nosudo=$?
if [ "$nosudo" -ne 1 ] || ! grep -q "run it as root" "$work/deps-without-sudo.log"; then
  echo "install-deps.sh without sudo: expected exit 1 and a hint, got exit $nosudo"
  status=1
fi
chroot "$root" apt-get install -y -qq --no-install-recommends sudo >"$work/sudo.log" 2>&1
echo "tester ALL=(root) NOPASSWD: ALL" >"$root/etc/sudoers.d/tester"
chmod 0440 "$root/etc/sudoers.d/tester"
step test.sh-as-user 120 in_root tester /home/tester/main CI=true WD_QUICK=1 ./test.sh ||
  status=$?

step test.sh-as-root 180 in_root root /root/main CI=true ./test.sh || status=$?

summary
exit "$status"
