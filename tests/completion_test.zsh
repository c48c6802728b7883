# Types partial command lines into an interactive zsh, completions loaded by
# compinit, presses TAB and reads back the line and the words offered:
#   zsh -f completion_test.zsh <completions/zsh> <scratch dir> [qorven xdcdump xdclint]
# Each case is the line typed, the line after TAB (a blank after a word that
# is complete), then, where given, the words offered, sorted. Given the three
# commands, every option and xdclint kind their help text lists must be
# offered.
zmodload zsh/zpty || exit 77
completions=${1:A}
scratch=$2
tools=("${@[3,-1]}")
rm -rf $scratch && mkdir -p $scratch/work/sub && cd $scratch/work || exit 1
touch apis.txt mod.xdc 'my list.txt' "it's.txt" 'say "hi".txt' 'g*.txt' gx.txt
capture=$scratch/capture

cases=(
  'qorven -|qorven -|--help --version -a -b -d -f -h -n -p -u'
  # What -n excludes is no longer offered; -h, --help and --version stop the run.
  'qorven -n -|qorven -n -|--help --version -a -h -p'
  'qorven --h|qorven --help |'
  'qorven --help |qorven --help |'
  'qorven -f my|qorven -f my\ list.txt |'
  'xdcdump --|xdcdump --|--help --json --names --recreate --version'
  # One form: --json, --names and --recreate exclude one another.
  'xdcdump --json --|xdcdump --json --|--help --version'
  'xdcdump --names --|xdcdump --names --|--help --version'
  'xdcdump --recreate --|xdcdump --recreate --|--help --version'
  'xdcdump --names --r|xdcdump --names --r|'
  'xdcdump --rec|xdcdump --recreate |'
  'xdcdump m|xdcdump m|mod.xdc my\ list.txt'
  "xdcdump 'my|xdcdump 'my list.txt' |"
  'xdcdump mod.xdc m|xdcdump mod.xdc m|'
  # An option that takes "=VALUE" stops at its "=", unescaped, with no blank.
  'xdclint --m|xdclint --max-warnings=|'
  'xdclint --fo|xdclint --format=|'
  'xdclint --format=s|xdclint --format=sarif |'
  'xdclint --color=|xdclint --color=|always auto never'
  'xdclint --column-unit=b|xdclint --column-unit=byte |'
  # A value as the next word; --color's only after "=", the word after a bare
  # --color a list.
  'xdclint --format s|xdclint --format sarif |'
  'xdclint --column-unit b|xdclint --column-unit byte |'
  'xdclint --format json m|xdclint --format json m|mod.xdc my\ list.txt'
  'xdclint --color m|xdclint --color m|mod.xdc my\ list.txt'
  'xdclint --color=n|xdclint --color=never |'
  'xdclint --json --n|xdclint --json --n|'
  'xdclint -Wunu|xdclint -Wunused-suppression |'
  'xdclint -Wno-unu|xdclint -Wno-unused-suppression |'
  # Names with blanks, quotes and glob characters complete whole, quoted.
  'xdclint my|xdclint my\ list.txt |'
  'xdclint "my l|xdclint "my list.txt" |'
  'xdclint it|xdclint it\'"'"'s.txt |'
  'xdclint say|xdclint say\ \"hi\".txt |'
  'xdclint g\*|xdclint g\*.txt |'
  'xdclint apis.txt -- -|xdclint apis.txt -- -|'
)

zpty shell zsh -f -i || exit 1
zpty -w shell "PS1='> '; fpath=(${(q)completions} \$fpath); autoload -Uz compinit; compinit -u -D"
# The words every completion adds, as compadd is given them, go to a file;
# ^X writes the line to another, which also says the completion is over.
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a words; builtin compadd -O words "$@"; print -rl -- $words >> '${(q)capture}'.words
  builtin compadd "$@"; }'
zpty -w shell 'dump() { print -r -- "$BUFFER" > '${(q)capture}'.line; }; zle -N dump; bindkey "^X" dump'

failures=0
fail() { print -r -- "zsh: $*"; (( failures++ )) }

# Types `line`, TAB and ^X; sets `completed` and `offered`, then clears the line.
complete_line() {
  rm -f $capture.words $capture.line
  zpty -w -n shell "$1"$'\t\x18'
  local i
  for (( i = 0; i < 200; i++ )); do [[ -e $capture.line ]] && break; sleep 0.05; done
  [[ -e $capture.line ]] || { fail "$1: the shell did not answer"; return 1; }
  completed=$(<$capture.line)
  offered=()
  [[ -e $capture.words ]] && offered=(${(ou)${(f)"$(<$capture.words)"}})
  zpty -w -n shell $'\x15'
}

for case in $cases; do
  fields=("${(@s:|:)case}")
  complete_line $fields[1] || continue
  [[ $completed == $fields[2] ]] || fail "$fields[1]: completed to [$completed], expected [$fields[2]]"
  if [[ -n $fields[3] && "$offered" != $fields[3] ]]; then
    fail "$fields[1]: offered [$offered], expected [$fields[3]]"
  fi
done

# Every option a command's help text lists, and every kind of xdclint.
has_word() {
  (( ${offered[(Ie)$2]} )) || fail "$1 does not offer $2, which its help lists"
}
if (( $#tools == 3 )); then
  complete_line 'qorven -'
  for option in ${(f)"$($tools[1] -h | sed -n 's/^\(-[a-z]\) .*/\1/p')"}; do has_word qorven $option; done
  complete_line 'xdcdump -'
  for option in $($tools[2] --help | grep -oE -- '(^|[][ ,|])--?[a-z][a-z-]*=?' | tr -d '[], |'); do
    has_word xdcdump $option
  done
  help=$($tools[3] --help)
  complete_line 'xdclint -'
  dashed=($offered)
  complete_line 'xdclint -W'
  kinds=($offered)
  for option in $(grep -oE -- '(^|[][ ,|])--?[a-zA-Z][a-z-]*=?' <<<$help | tr -d '[], |'); do
    if [[ $option == -W?* ]]; then
      offered=($kinds)
      (( ${kinds[(I)${option#-W}*]} )) || fail "xdclint -W does not offer ${option#-W}, which its help lists"
    else
      offered=($dashed)
      has_word xdclint ${option%=}
    fi
  done
  offered=($kinds)
  for kind in $(sed -n '/^Kinds/,$s/^  \([a-z][a-z0-9-]*\) .*/\1/p' <<<$help); do
    has_word xdclint $kind
    has_word xdclint no-$kind
  done
fi
zpty -d shell
rm -rf $scratch
exit $(( failures > 0 ))
