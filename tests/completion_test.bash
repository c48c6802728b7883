# Sources the bash completions in plain bash and checks what they offer:
#   bash completion_test.bash <completions/bash> <scratch dir>
# Each case is the command line up to the word being completed (a trailing
# '' is an empty word), then the candidates, sorted.
set -u
completions=$1
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/sub" && cd "$scratch" || exit 1
touch apis.txt mod.xdc ./-late.txt
source "$completions/qorven" && source "$completions/xdcdump" && source "$completions/xdclint" || exit 1

cases=(
  "qorven -|-a -b -d -f -h -n -p -u"
  "qorven -p -|-a -b -d -f -h -n -p -u"
  "qorven -f a|apis.txt"
  "qorven -f ''|-late.txt apis.txt mod.xdc sub"
  "qorven -d apis.txt m|mod.xdc"
  # After the first file name every word is a file, "-..." too.
  "qorven -f apis.txt -|-late.txt"
  # A lone "-" and an empty argument end the options as well.
  "qorven - -|-late.txt"
  "qorven '' -|-late.txt"
  # An application name: nothing, not even files.
  "qorven -a ''|"
  "qorven -a a|"
  "qorven -A a|"
  "qorven -pa a|"
  "qorven -a -|"
  # The name given, the options go on.
  "qorven -a Editor -|-a -b -d -f -h -n -p -u"
  "qorven -aEditor a|apis.txt"
  "qorven -ab -|-a -b -d -f -h -n -p -u"
  "xdcdump -|--help --json --names --version -h"
  "xdcdump --|--help --json --names --version"
  "xdcdump --j|--json"
  "xdcdump m|mod.xdc"
  "xdcdump --json ''|-late.txt apis.txt mod.xdc sub"
  # One FILE: once given, options alone are left.
  "xdcdump mod.xdc ''|"
  "xdcdump mod.xdc --n|--names"
  "xdcdump - ''|"
  "xdcdump --help ''|"
  "xdclint --n|--names"
  "xdclint --m|--max-warnings="
  "xdclint -Wdu|-Wduplicate"
  "xdclint -Wno-e|-Wno-edge-blank -Wno-empty-name"
  "xdclint -Wa|-Wall"
  # Lists and options mix; after "--" every word is a list.
  "xdclint apis.txt m|mod.xdc"
  "xdclint apis.txt --j|--json"
  "xdclint -- -|-late.txt"
  "xdclint --version ''|"
)

failures=0
for case in "${cases[@]}"; do
  line=${case%|*}
  expected=${case##*|}
  eval "COMP_WORDS=($line)"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  # The function bash would call, as registered by the completion file.
  registration=$(complete -p "${COMP_WORDS[0]}") || { echo "no completion for ${COMP_WORDS[0]}"; exit 1; }
  function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$registration")
  [[ $registration == *"-o filenames"* ]] || { echo "$registration: file names are not marked as such"; exit 1; }
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  actual=${actual% }
  actual=${actual# }
  if [[ $actual != "$expected" ]]; then
    echo "$line: offered [$actual], expected [$expected]"
    failures=$((failures + 1))
  fi
done
rm -rf "$scratch"
exit $((failures > 0))
