#!/usr/bin/env bash
# Round trip through the hpk tool: a folder packed plain and with each codec,
# a file added, a folder deleted, everything extracted and compared.
set -euo pipefail
hpk="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/Sub/deeper src/empty
printf 'hello\n' > src/a.txt
head -c 20000 /dev/urandom > src/Sub/noise.bin
seq 1 10000 > src/Sub/deeper/numbers.txt
: > src/zero.bin
for codec in "" zlib lzss lzis; do
  rm -rf out p.hpk
  "$hpk" create p.hpk src ${codec:+--codec $codec}
  "$hpk" add p.hpk src/a.txt extra/b.txt ${codec:+--codec $codec}
  "$hpk" list p.hpk | grep -q 'extra/b.txt'
  "$hpk" extract p.hpk out
  cmp out/extra/b.txt src/a.txt
  rm -r out/extra
  # Empty folders are not packed: only files are added.
  diff -r --exclude=empty src out
  "$hpk" delete p.hpk sub/DEEPER
  rm -rf out && "$hpk" extract p.hpk out
  test ! -e out/Sub/deeper
  cmp out/Sub/noise.bin src/Sub/noise.bin
done
# A damaged pack is refused with a message, not a crash.
head -c 50 p.hpk > bad.hpk
if "$hpk" list bad.hpk 2> err.txt; then exit 1; fi
grep -q 'Invalid Format' err.txt
# Names stored in a pack cannot lead extraction out of the target folder.
rm -rf out p.hpk
"$hpk" create p.hpk src
"$hpk" add p.hpk src/a.txt ../escape.txt
mkdir out
if "$hpk" extract p.hpk out/x 2> err.txt; then exit 1; fi
grep -q 'unsafe name' err.txt
test ! -e out/escape.txt
echo "hpk round trip passed"
