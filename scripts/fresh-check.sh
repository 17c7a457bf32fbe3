#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian 12: makes a minbase root from this
# machine's own package sources, clones this checkout (its committed HEAD) into it and,
# in a clean environment, runs ./run.sh (headless: a window script waits for the main
# window and ends it), then CI=true ./test.sh as root and CI=true WD_QUICK=1 ./test.sh as
# an ordinary user. Prints each command's exit code and time; the logs stay in the work
# folder. Run by hand as root, never in CI: it takes the better part of an hour and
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
# Runs a command, its output to WORK/NAME.log, and notes its exit code and time.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name (log: $work/$name.log)"
  "$@" >"$work/$name.log" 2>&1 || status=$?
  results+=("$(printf '%-22s exit %3d  %6d s' "$name" "$status" $((SECONDS - start)))")
  echo "${results[-1]}"
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$work/$name.log"
  fi
  return "$status"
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
step debootstrap debootstrap --variant=minbase bookworm "$root" "$mirror" || status=$?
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

# The checkout as CI lays it out: the clone, with the outside fixtures read-only beside
# it when this checkout has them.
git clone -q --no-checkout "$checkout" "$root/work/main"
git -C "$root/work/main" checkout -q --detach "$commit"
mount_in_root -t proc proc "$root/proc"
mount_in_root -t sysfs sysfs "$root/sys"
mount_in_root --bind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount_in_root --bind /dev/pts "$root/dev/pts"
mount_in_root -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
if [ -d "$checkout/../shared" ]; then
  mount_in_root --bind "$checkout/../shared" "$root/work/shared"
  mount -o remount,bind,ro "$root/work/shared"
fi

# A clean environment, as on a new machine's login.
in_root() { # user, folder, then VAR=value ... and the command line
  local user=$1 folder=$2 home=/root
  shift 2
  [ "$user" = root ] || home=/home/$user
  chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd $folder && $*"
}

# The suite as a user starts it, with no display: the console waits for its main window
# and closes it.
printf 'wait TMainForm\npause 500\nclose\n' >"$root/work/run-window.txt"
step run.sh in_root root /work/main QT_QPA_PLATFORM=offscreen \
  WD_WINDOW_SCRIPT=/work/run-window.txt WD_WINDOW_LOG=/work/run-window.log ./run.sh ||
  status=$?
if ! grep -q "show TMainForm" "$root/work/run-window.log" 2>/dev/null; then
  echo "run.sh: the main window was not shown"
  status=1
fi

step test.sh in_root root /work/main CI=true ./test.sh || status=$?

# The tests once more as an ordinary user, in a clone of their own; the packages are in.
chroot "$root" useradd --create-home tester
git clone -q --no-checkout "$checkout" "$root/work/tester"
git -C "$root/work/tester" checkout -q --detach "$commit"
chroot "$root" chown -R tester:tester /work/tester
step test.sh-as-user in_root tester /work/tester CI=true WD_QUICK=1 ./test.sh || status=$?

summary
exit "$status"
