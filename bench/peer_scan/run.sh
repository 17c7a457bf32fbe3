#!/usr/bin/env bash
# The library's file scan side by side with yara and clamscan on one core: 2,000 files of
# 6,144 bytes cut from the system's programs and 1,024 files of 64 KiB of zeros, against
# 2,000 signatures cut from other programs' code (about 70% with wildcards). Every tool
# must find the 50 planted signatures first. Whole processes are timed with hyperfine;
# each tool's start-up (a run over an empty folder) is taken off.
#
#   bench/peer_scan/run.sh [BUILD_DIR]      (default: build; needs the bench targets)
# WD_PEER_RUNS sets the runs a measure (5), WD_PEER_CPU the core they run on (0).
# The tools come from `scripts/install-deps.sh --bench`; without them this says so and
# does nothing. WD_TABLES_PRIVATE_KEY names the key that signs the tables when the build
# was given one; else the build's development key.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")

for tool in yara yarac clamscan hyperfine taskset; do
  if ! command -v "$tool" >/dev/null; then
    echo "peer_scan: $tool is missing (scripts/install-deps.sh --bench); nothing measured"
    exit 0
  fi
done
host=$build/bench/peer_scan_host
key=${WD_TABLES_PRIVATE_KEY:-$build/tables/keys/dev-private.pem}
for f in "$host" "$build/tables/wdtables" "$build/stage/TESSARON.DLL" "$key"; do
  [ -e "$f" ] || { echo "peer_scan: $f is missing; build the bench targets first"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/peer_scan/make_corpus.py "$work/in"

# A product folder of its own: the library, its engine and platform layer, and the set.
mkdir "$work/product"
cp "$build/stage/TESSARON.DLL" "$build/stage/QRMNT.DLL" "$build/stage/libwdplat.so" \
   "$work/product/"
"$build/tables/wdtables" build "$work/in/wd.tbl" "$work/product" --key "$key" \
  -I "$build/tables/modules" >/dev/null
yarac "$work/in/rules.yar" "$work/rules.yarc"

lib=("$host" "$work/product")
yar=(yara -C -p 1 "$work/rules.yarc")
clam=(clamscan --no-summary --infected -d "$work/in/sigs.ndb" --bytecode=no
      --heuristic-alerts=no --scan-pe=no --scan-elf=no --scan-ole2=no --scan-pdf=no
      --scan-swf=no --scan-html=no --scan-xmldocs=no --scan-hwp3=no --scan-archive=no
      --scan-mail=no)

# Each tool finds exactly the planted files.
sort "$work/in/planted" | cut -d' ' -f1 >"$work/want"
"${lib[@]}" "$work/in/code" | sort >"$work/lib.hits" || true
"${yar[@]}" "$work/in/code" | awk '{print $2}' | xargs -n1 basename | sort -u >"$work/yara.hits"
"${clam[@]}" "$work/in/code" | sed 's/:.*//' | xargs -n1 basename | sort -u >"$work/clam.hits" || true
for t in lib yara clam; do
  if ! cmp -s "$work/want" "$work/$t.hits"; then
    echo "peer_scan: $t did not find exactly the 50 planted signatures:"
    diff "$work/want" "$work/$t.hits" | head -5
    exit 1
  fi
done
echo "planted: every tool finds the 50 planted signatures and nothing else"

# The library's system calls a file: its run over the code less its run over no files.
if command -v strace >/dev/null &&
   strace -f -c -o "$work/empty.strace" "${lib[@]}" "$work/in/empty" >/dev/null &&
   { strace -f -c -o "$work/code.strace" "${lib[@]}" "$work/in/code" >/dev/null || true; }; then
  /usr/bin/python3 - "$work/empty.strace" "$work/code.strace" <<'EOF'
import sys
def calls(path):
    out = {}
    for line in open(path):
        f = line.split()
        if len(f) >= 5 and f[3].isdigit() and f[-1] != "total":
            out[f[-1]] = int(f[3])
    return out
empty, code = calls(sys.argv[1]), calls(sys.argv[2])
each = {k: (v - empty.get(k, 0)) / 2000 for k, v in code.items()}
each = {k: v for k, v in each.items() if v >= 0.1}
print("library: %.1f system calls a file (%s)" % (sum(each.values()), ", ".join(
    "%s %.2f" % kv for kv in sorted(each.items(), key=lambda kv: -kv[1]))))
EOF
else
  echo "library: system calls not counted (no strace, or it may not trace here)"
fi

measure() { # NAME COMMAND... : the mean seconds of one run
  local name=$1; shift
  taskset -c "${WD_PEER_CPU:-0}" hyperfine -N --warmup 1 --runs "${WD_PEER_RUNS:-5}" --ignore-failure \
    --export-json "$work/$name.json" -- "$(printf '%q ' "$@")" >/dev/null 2>&1
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' \
    "$work/$name.json"
}

for tool in lib yar clam; do
  declare -n cmd=$tool
  for corpus in empty code zeros; do
    echo "$tool.$corpus $(measure "$tool-$corpus" "${cmd[@]}" "$work/in/$corpus")"
  done
done >"$work/times"

/usr/bin/python3 - "$work/times" "$(yara --version)" "$(clamscan --version)" <<'EOF'
import sys
t = {k: float(v) for k, v in (line.split() for line in open(sys.argv[1]))}
code_files, zero_files = 2000, 1024
def rate(tool, corpus, n):
    return n / max(t[tool + "." + corpus] - t[tool + ".empty"], 1e-9)
print("versions: yara %s, %s" % (sys.argv[2], sys.argv[3]))
print("%-10s %12s %12s %12s" % ("", "start-up ms", "code files/s", "zero files/s"))
for tool, label in (("lib", "library"), ("yar", "yara -p 1"), ("clam", "clamscan")):
    print("%-10s %12.1f %12.0f %12.0f" % (label, 1000 * t[tool + ".empty"],
          rate(tool, "code", code_files), rate(tool, "zeros", zero_files)))
lib = rate("lib", "code", code_files)
print("library / yara:     %.2f x the files per second" % (lib / rate("yar", "code", code_files)))
print("library / clamscan: %.2f x the files per second" % (lib / rate("clam", "code", code_files)))
print("library: a zero file takes %.2f x the time of a code file"
      % (lib / rate("lib", "zeros", zero_files)))
EOF
