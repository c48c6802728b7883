# Runs the EXAMPLES of a manual page, each line as a user would type it, in
# a scratch directory that holds the shipped example list as apis.txt and
# more.txt; every line must end with status 0. Skipped (77) where `sh` has
# no `cat`:
#   sh man_examples_test.sh <page.1.in> <examples dir> <scratch dir> <qorven> <xdcdump> <xdclint>
page=$1
examples=$2
scratch=$3
shift 3
command -v cat >/dev/null 2>&1 || { echo "no cat"; exit 77; }
rm -rf "$scratch" && mkdir -p "$scratch/bin" || exit 1
for binary in "$@"; do
  ln -s "$binary" "$scratch/bin/$(basename "$binary")" || exit 1
done
cp "$examples/apis.txt" "$scratch/apis.txt" && cp "$examples/apis.txt" "$scratch/more.txt" || exit 1
cd "$scratch" || exit 1
PATH="$scratch/bin:$PATH"
export PATH

# The lines between .EX and .EE of the EXAMPLES section, with groff's
# escaped minus signs as the minus a user types.
lines=$(awk '/^\.SH/ { inside = ($2 == "EXAMPLES") }
             inside && /^\.EX/ { shown = 1; next }
             inside && /^\.EE/ { shown = 0 }
             inside && shown { gsub(/\\-/, "-"); print }' "$page")
if [ -z "$lines" ]; then
  echo "$page: no EXAMPLES"
  exit 1
fi
# What is kept of a line's output: past it head ends, and the line with it
# on the broken pipe, so one that prints without end fills no disk.
bound=1048576
failed=0
while IFS= read -r line; do
  { sh -c "$line" 2>&1; echo $? >example.status; } | head -c $bound >example.out
  status=$(cat example.status)
  if [ "$(wc -c <example.out)" -ge $bound ]; then
    echo "$page: '$line' printed $bound bytes or more, the bound of what this test keeps: it was ended"
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "$page: '$line' ended with status $status:"
    cat example.out
    failed=1
  fi
done <<LINES
$lines
LINES
exit $failed
