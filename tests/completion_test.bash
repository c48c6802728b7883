# Checks what the bash completions offer, as bash calls them:
#   bash completion_test.bash <completions/bash> <scratch dir> [qorven xdcdump xdclint]
# Each case is the command line up to the word being completed, as typed
# (quotes and backslashes kept; a trailing '' is an empty word), then the
# candidates, sorted, and, where it matters, the options the function
# turned on with compopt ("filenames", "nospace"; "-" for none).
#
# The table runs twice: in plain bash with the files sourced, and, where the
# bash-completion package is installed, with it loaded as an interactive
# shell loads it, each completion found by its loader through XDG_DATA_DIRS
# from a prefix of its own. Given the three commands, every option and
# xdclint kind their help text lists must be offered.
set -u
completions=$1
scratch=$2
shift 2
commands=("$@")
rm -rf "$scratch" && mkdir -p "$scratch/sub" "$scratch/work" && cd "$scratch/work" || exit 1
mkdir sub "a dir"
touch apis.txt mod.xdc ./-late.txt "my list.txt" "it's.txt" 'say "hi".txt' 'g*.txt' gx.txt

cases=(
  "qorven -|--help --version -a -b -d -f -h -n -p -u"
  "qorven -p -|--help --version -a -b -d -f -h -n -p -u"
  "qorven -f a|a dir apis.txt"
  "qorven -f ''|-late.txt a dir apis.txt g*.txt gx.txt it's.txt mod.xdc my list.txt say \"hi\".txt sub"
  "qorven -d apis.txt m|mod.xdc my list.txt"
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
  "qorven -a Editor -|--help --version -a -b -d -f -h -n -p -u"
  "qorven -aEditor a|a dir apis.txt"
  "qorven -ab -|--help --version -a -b -d -f -h -n -p -u"
  # Read whole, they end the run; any other long word is letters.
  "qorven --h|--help|-"
  "qorven --version ''|"
  "qorven -n --help ''|"
  "xdcdump -|--help --json --names --recreate --version -h"
  "xdcdump --|--help --json --names --recreate --version"
  "xdcdump --j|--json"
  "xdcdump m|mod.xdc my list.txt"
  "xdcdump --json ''|-late.txt a dir apis.txt g*.txt gx.txt it's.txt mod.xdc my list.txt say \"hi\".txt sub"
  # One FILE: once given, options alone are left.
  "xdcdump mod.xdc ''|"
  "xdcdump mod.xdc --n|--names"
  "xdcdump - ''|"
  "xdcdump --help ''|"
  # One form: --json, --names and --recreate exclude one another.
  "xdcdump --json --|--help --version"
  "xdcdump --names --j|"
  "xdcdump --recreate --n|"
  "xdcdump mod.xdc --json --r|"
  "xdcdump --r|--recreate"
  # Cut short, as xdcdump reads them.
  "xdcdump --js --|--help --version"
  "xdcdump --rec --j|"
  "xdcdump --h ''|"
  "xdcdump --vers ''|"
  "xdcdump --jsn --|--help --json --names --recreate --version"
  # After "--" a FILE that begins with "-".
  "xdcdump -- -|-late.txt"
  "xdclint --n|--names"
  "xdclint --fi|--fix"
  "xdclint --m|--max-warnings="
  "xdclint -Wdu|-Wduplicate"
  "xdclint -Wno-e|-Wno-edge-blank -Wno-empty-name"
  "xdclint -Wa|-Wall"
  "xdclint -Wun|-Wunused-suppression"
  "xdclint -Wno-un|-Wno-unused-suppression"
  "xdclint --json --n|"
  "xdclint --names --j|"
  # Lists and options mix; after "--" every word is a list.
  "xdclint apis.txt m|mod.xdc my list.txt"
  "xdclint apis.txt --j|--json"
  "xdclint -- -|-late.txt"
  "xdclint --version ''|"
  # An option that takes "=VALUE" is inserted whole, with no blank after it;
  # bash reads "=" as a word of its own, and the value after it.
  "xdclint --max|--max-warnings=|nospace"
  "xdclint --fo|--format=|nospace"
  "xdclint --col|--color --color= --column-unit=|-"
  "xdclint --format=|gcc github json sarif"
  "xdclint --format=s|sarif|-"
  "xdclint --color=|always auto never"
  "xdclint --column-unit=b|byte"
  "xdclint --max-warnings=|"
  "xdclint --max-warnings=1|"
  "xdclint --format=json m|mod.xdc my list.txt"
  # --color alone is --color=always; its value stands only after "=", so the
  # word after it is a list.
  "xdclint --colo|--color --color=|-"
  "xdclint --color m|mod.xdc my list.txt"
  "xdclint --color=n|never"
  # A value as the word after its option, the option cut short or not; that
  # word is no option, whatever it begins with.
  "xdclint --format ''|gcc github json sarif"
  "xdclint --format s|sarif|-"
  "xdclint --form s|sarif"
  "xdclint --fo=s|sarif"
  "xdclint --column-unit d|display"
  "xdclint --max-warnings ''|"
  "xdclint --max-warnings 5 m|mod.xdc my list.txt"
  "xdclint --format json m|mod.xdc my list.txt"
  "xdclint --format --j|"
  "xdclint --format --json --n|--names"
  "xdclint --format=--json --n|--names"
  "xdclint --format -- -|--color --color= --column-unit= --fix --format= --help --json --max-warnings= --names --version -W -h -w"
  "xdclint --format json -- -|-late.txt"
  # An abbreviation names its option as the whole name does; an ambiguous one
  # names none.
  "xdclint --js --n|"
  "xdclint --vers ''|"
  "xdclint --co ''|-late.txt a dir apis.txt g*.txt gx.txt it's.txt mod.xdc my list.txt say \"hi\".txt sub"
  # Names with blanks, quotes and glob characters are one candidate each,
  # however the word is quoted so far, and are marked as file names so that
  # readline quotes them as it inserts them.
  "qorven -f my|my list.txt|filenames"
  "xdcdump my|my list.txt|filenames"
  "xdclint my|my list.txt|filenames"
  "xdclint my\\ l|my list.txt|filenames"
  "xdclint \"my l|my list.txt|filenames"
  "xdclint 'my l|my list.txt|filenames"
  "xdclint my\\ x|"
  "xdclint it\\'|it's.txt|filenames"
  "xdclint \"it'|it's.txt|filenames"
  "xdclint 'it'\\''|it's.txt|filenames"
  "xdclint say|say \"hi\".txt|filenames"
  "xdclint 'say \"|say \"hi\".txt|filenames"
  "xdclint \"say \\\"|say \"hi\".txt|filenames"
  "xdclint g|g*.txt gx.txt|filenames"
  "xdclint g\\*|g*.txt|filenames"
  "xdclint 'g*|g*.txt|filenames"
  "xdclint a\\ d|a dir|filenames"
  "xdcdump -|--help --json --names --recreate --version -h|-"
)

# Splits a command line into words as bash gives them to a completion
# function: at blanks outside quotes, each word as typed; an unquoted "=" or
# ":", word-breaking characters, is a word of its own.
split_words() {
  local line=$1 word="" quote="" c i started=0
  words=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -n $quote ]]; then
      word+=$c
      if [[ $c == "$quote" ]]; then
        quote=""
      elif [[ $quote == '"' && $c == \\ ]]; then
        ((i++))
        word+=${line:i:1}
      fi
    elif [[ $c == ' ' ]]; then
      if ((started)); then words+=("$word"); fi
      word="" started=0
    elif [[ $c == [=:] ]]; then
      if ((started)); then words+=("$word"); fi
      words+=("$c")
      word="" started=0
    else
      started=1
      word+=$c
      if [[ $c == [\'\"] ]]; then
        quote=$c
      elif [[ $c == \\ ]]; then
        ((i++))
        word+=${line:i:1}
      fi
    fi
  done
  if ((started)); then words+=("$word"); fi
}

# compopt changes the completion bash is running, which a direct call is
# not: here it notes what was turned on.
compopt() {
  local option
  while (($#)); do
    if [[ $1 == -o ]]; then
      turned_on+=("$2")
      shift
    fi
    shift
  done
}

# Completes `line` with the function `complete -p` names for its command;
# sets `offered` (sorted, one line) and `turned_on`.
complete_line() {
  local line=$1 registration function
  split_words "$line"
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#COMP_LINE}
  registration=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || return 1
  function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$registration")
  COMPREPLY=()
  turned_on=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  offered=${offered% }
  offered=${offered# }
}

failures=0
fail() {
  echo "$mode: $*"
  failures=$((failures + 1))
}

# Runs the cases of the command $1, or all.
run_cases() {
  local case line expected state fields
  for case in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$case"
    line=${fields[0]}
    [[ -z ${1-} || $line == "$1 "* ]] || continue
    expected=${fields[1]-}
    complete_line "$line" || { fail "no completion for $line"; continue; }
    [[ $offered == "$expected" ]] || fail "$line: offered [$offered], expected [$expected]"
    if ((${#fields[@]} > 2)); then
      state=$(printf '%s\n' "${turned_on[@]}" | LC_ALL=C sort -u | tr '\n' ' ')
      state=${state% }
      [[ ${state:--} == "${fields[2]}" ]] || fail "$line: compopt -o [$state], expected [${fields[2]}]"
    fi
  done
}

# Every option a command's help text lists, and every kind of xdclint,
# must be offered.
has_word() {
  [[ " $offered " == *" $2 "* ]] || fail "$1 does not offer $2, which its help lists"
}
run_help_checks() {
  local qorven=$1 xdcdump=$2 xdclint=$3 option kind
  complete_line "qorven -"
  for option in $("$qorven" -h | sed -n 's/^\(-[a-z]\) .*/\1/p'); do has_word qorven "$option"; done
  complete_line "xdcdump -"
  for option in $("$xdcdump" --help | grep -oE -- '(^|[][ ,|])--?[a-z][a-z-]*=?' | tr -d '[], |'); do
    has_word xdcdump "$option"
  done
  local help
  help=$("$xdclint" --help)
  for option in $(grep -oE -- '(^|[][ ,|])--?[a-zA-Z][a-z-]*=?' <<<"$help" | tr -d '[], |'); do
    case $option in
      -W?*) complete_line "xdclint -W" ;;
      *) complete_line "xdclint -" ;;
    esac
    has_word xdclint "$option"
  done
  for kind in $(sed -n '/^Kinds/,$s/^  \([a-z][a-z0-9-]*\) .*/\1/p' <<<"$help"); do
    complete_line "xdclint -W$kind"
    has_word xdclint "-W$kind"
    complete_line "xdclint -Wno-$kind"
    has_word xdclint "-Wno-$kind"
  done
}

mode="plain bash"
(
  source "$completions/qorven" && source "$completions/xdcdump" && source "$completions/xdclint" ||
    exit 1
  run_cases
  if ((${#commands[@]} == 3)); then run_help_checks "${commands[@]}"; fi
  exit $((failures > 0))
) || failures=1

loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  mode="bash-completion"
  prefix=$scratch/prefix
  mkdir -p "$prefix/share/bash-completion/completions"
  cp "$completions"/* "$prefix/share/bash-completion/completions/"
  # Each command in a shell of its own, as the first one completed: what
  # the loader does then, the file found in the prefix XDG_DATA_DIRS names.
  for command in qorven xdcdump xdclint; do
    (
      export XDG_DATA_DIRS=$prefix/share:/usr/share BASH_COMPLETION_USER_DIR=$scratch/none
      source "$loader" || exit 1
      complete -p "$command" >/dev/null 2>&1 && fail "$command is completed before it is loaded"
      _completion_loader "$command"
      complete -p "$command" >/dev/null 2>&1 || fail "bash-completion does not find $command"
      run_cases "$command"
      exit $((failures > 0))
    ) || failures=1
  done
else
  echo "bash-completion is not installed: its run is skipped"
fi
rm -rf "$scratch"
exit $((failures > 0))
