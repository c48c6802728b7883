# Types partial command lines into an interactive bash, through a
# pseudo-terminal (zsh/zpty), presses TAB and reads back the line readline
# made of it: what a user sees, quoting and the blank after a word included.
#   zsh -f completion_readline_test.zsh <completions/bash> <scratch dir>
# Run with the completion files sourced, and again, where the
# bash-completion package is installed, with it loading them from a prefix
# that XDG_DATA_DIRS names. Skipped (77) without zsh/zpty.
zmodload zsh/zpty 2>/dev/null || { print "zsh has no zsh/zpty"; exit 77 }
completions=${1:A}
scratch=$2
rm -rf $scratch && mkdir -p $scratch/work $scratch/prefix/share/bash-completion/completions || exit 1
cp $completions/* $scratch/prefix/share/bash-completion/completions/
cd $scratch/work || exit 1
touch apis.txt 'my list.txt' "it's.txt" 'g*.txt' gx.txt
line_file=$scratch/line

# The line typed, then the line after TAB.
cases=(
  'xdclint my|xdclint my\ list.txt '
  'xdclint "my|xdclint "my list.txt" '
  'xdclint it|xdclint it\'"'"'s.txt '
  'xdclint g\*|xdclint g\*.txt '
  'qorven -f my|qorven -f my\ list.txt '
  'xdcdump my|xdcdump my\ list.txt '
  # No escaped "=" and no blank after it; the value after it, then a blank.
  'xdclint --max|xdclint --max-warnings='
  'xdclint --format=sa|xdclint --format=sarif '
  # A value as the next word; --color alone or with "=".
  'xdclint --format sa|xdclint --format sarif '
  'xdclint --form sa|xdclint --form sarif '
  'xdclint --colo|xdclint --color'
  'qorven --he|qorven --help '
  'xdcdump --json --na|xdcdump --json --na'
)

failures=0
run_session() {
  local setup=$1 mode=$2 case i
  zpty session bash --norc --noprofile -i || return 1
  zpty -w session "PS1='> '; $setup"
  zpty -w session "bind -x '\"\\C-x\": printf \"%s\" \"\$READLINE_LINE\" > ${(q)line_file}'"
  for case in $cases; do
    rm -f $line_file
    zpty -w -n session "${case%%|*}"$'\t\x18'
    for (( i = 0; i < 200; i++ )); do [[ -e $line_file ]] && break; sleep 0.05; done
    if [[ ! -e $line_file ]]; then
      print -r -- "$mode: ${case%%|*}: bash did not answer"; (( failures++ ))
    elif [[ $(<$line_file) != ${case#*|} ]]; then
      print -r -- "$mode: ${case%%|*}: completed to [$(<$line_file)], expected [${case#*|}]"
      (( failures++ ))
    fi
    zpty -w -n session $'\x15'
  done
  zpty -d session
}

run_session "source ${(q)completions}/qorven; source ${(q)completions}/xdcdump; source ${(q)completions}/xdclint" "plain bash"
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  run_session "export XDG_DATA_DIRS=${(q)scratch}/prefix/share:/usr/share BASH_COMPLETION_USER_DIR=${(q)scratch}/none; source $loader" "bash-completion"
fi
rm -rf $scratch
exit $(( failures > 0 ))
