#!/usr/bin/env bash
# realmgen's options: help, size, seed and height map, and the messages of
# bad input, each with its exit status.
set -euo pipefail
realmgen=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# args | exit status | the first line of the output (stdout, then stderr)
while IFS='|' read -r args status said; do
  set +e
  # shellcheck disable=SC2086
  "$realmgen" $args > out.txt 2> err.txt
  rc=$?
  set -e
  line=$(cat out.txt err.txt | head -n 1)
  if [[ "$rc" != "$status" || "$line" != "$said" ]]; then
    echo "realmgen $args: exit $rc, said \"$line\"; expected exit $status, \"$said\""
    exit 1
  fi
done <<'CASES'
--help|0|usage: realmgen [--size <samples>] [--seed <number>] [--heightmap <image>] <folder> [name]
|2|usage: realmgen [--size <samples>] [--seed <number>] [--heightmap <image>] <folder> [name]
--bogus r|1|usage: realmgen [--size <samples>] [--seed <number>] [--heightmap <image>] <folder> [name]
--size 40 r|1|realmgen: --size 40: the size is 16 * n + 1 samples, from 17 to 4097
--size 4113 r|1|realmgen: --size 4113: the size is 16 * n + 1 samples, from 17 to 4097
--seed -1 r|1|realmgen: --seed -1: the seed is a whole number from 0 to 999999999
--heightmap none.pgm r|1|realmgen: cannot open the height map none.pgm
r a/b|1|realmgen: the name a/b is a file name, without '/'
CASES
# The default, a seed, a size and a height map each make their own terrain.
"$realmgen" plain meadow
"$realmgen" --seed 7 seeded meadow
"$realmgen" --size 33 small meadow
printf 'P5\n2 2\n255\n\x00\x40\x80\xff' > ramp.pgm
"$realmgen" --size 17 --heightmap ramp.pgm ramp meadow
if cmp -s plain/meadow.terrain seeded/meadow.terrain; then echo "the seed changed nothing"; exit 1; fi
grep -q "Width = 33, Height = 33" small/mapdata.lua
grep -q "Width = 65, Height = 65" plain/mapdata.lua
test "$(stat -c %s small/meadow.terrain)" -lt "$(stat -c %s plain/meadow.terrain)"
"$realmgen" --size 17 hills meadow
if cmp -s ramp/meadow.terrain hills/meadow.terrain; then echo "the height map changed nothing"; exit 1; fi
# The sample's terrain textures: four DDS files of 64 x 64 texels and 7 levels.
"$realmgen" --textures tex
for f in grass sand rock rock_n; do
  test "$(head -c 4 "tex/$f.dds")" = "DDS "
  test "$(stat -c %s "tex/$f.dds")" -eq $((128 + 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1)))
done
echo "realmgen options passed"
