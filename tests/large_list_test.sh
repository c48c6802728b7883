#!/bin/sh
# A list past 2 GiB, written by the build under test (a 32-bit one in CI)
# and by a 64-bit reference build: both outputs, past 2 GiB themselves, must
# be the same bytes. Where off_t or a size is 32 bits wide, the list cannot
# be opened or read past 2 GiB, or the step back over it lands elsewhere.
#   large_list_test.sh REFERENCE_QORVEN [EMULATOR WORDS...] QORVEN
# The command under test is the last arguments, so an emulator may start it.
# Everything made (4.5 GiB at most) goes in a fresh directory under TMPDIR,
# removed at the end whatever happens.
set -eu
reference=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/qorven-large-list.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# One MiB of list: names, comments, names cut at a comma, CR LF line ends,
# then doubled to 2 GiB and a quarter more, so that every kind of line stands
# past the 2 GiB mark too.
awk 'BEGIN {
  size = 0
  for (i = 0; size < 1048576; ++i) {
    if (i % 97 == 0) line = "# group " i
    else if (i % 31 == 0) line = sprintf("Api_%07d, since 4.%d", i, i % 10)
    else if (i % 17 == 0) line = sprintf("Api_%07d\r", i)
    else line = sprintf("Api_%07d", i)
    print line
    size += length(line) + 1
  }
}' > "$work/block"
head -c 1048576 "$work/block" > "$work/list"
rm "$work/block"
# The cut block may end inside a line; one line feed ends it.
printf '\n' >> "$work/list"
size=1
while [ "$size" -lt 2048 ]; do
  cat "$work/list" "$work/list" > "$work/list2"
  mv "$work/list2" "$work/list"
  size=$((size * 2))
done
# 2048 MiB after 11 doublings; 256 MiB more, so the list is well past 2 GiB.
head -c 268435456 "$work/list" > "$work/quarter"
cat "$work/quarter" >> "$work/list"
rm "$work/quarter"
list_bytes=$(wc -c < "$work/list")
echo "list: $list_bytes bytes"

"$reference" -d "$work/list" "$work/reference.xdc"
reference_bytes=$(wc -c < "$work/reference.xdc")
reference_sum=$(cksum < "$work/reference.xdc")
reference_head=$(head -c 512 "$work/reference.xdc" | od -An -tx1)
rm "$work/reference.xdc"
echo "64-bit reference: $reference_bytes bytes"

# What the command prints is kept to 64 KiB, nothing being right: past it
# head ends, and the command with it on the broken pipe.
{
  ran=0
  "$@" -d "$work/list" "$work/out.xdc" 2>&1 || ran=$?
  echo "$ran" >"$work/status"
} | head -c 65536 >"$work/printed"
status=$(cat "$work/status")
if [ "$status" -ne 0 ]; then
  echo "the command under test failed with status $status:" >&2
  cat "$work/printed" >&2
  exit 1
fi
bytes=$(wc -c < "$work/out.xdc")
echo "under test: $bytes bytes"
if [ "$bytes" -le 2147483648 ]; then
  echo "the output is not past 2 GiB: the list does not test what it should" >&2
  exit 1
fi
if [ "$bytes" != "$reference_bytes" ]; then
  echo "sizes differ: $bytes under test, $reference_bytes from the reference" >&2
  exit 1
fi
if [ "$(head -c 512 "$work/out.xdc" | od -An -tx1)" != "$reference_head" ]; then
  echo "the records before the list differ" >&2
  exit 1
fi
if [ "$(cksum < "$work/out.xdc")" != "$reference_sum" ]; then
  echo "the list's bytes differ from the reference's" >&2
  exit 1
fi
echo "same $bytes bytes as the 64-bit build"
