# Checks the zsh completions: each file parses, compinit registers it for
# its command, and, in an interactive zsh driven through a pseudo-terminal
# (zsh/zpty), what a typed line completes to (completion_test.zsh). Skipped
# (77) where zsh or its zsh/zpty module is not installed:
#   sh completion_zsh_test.sh <completions/zsh> <scratch dir> [qorven xdcdump xdclint]
command -v zsh >/dev/null 2>&1 || { echo "zsh is not installed"; exit 77; }
zsh -f -c 'zmodload zsh/zpty' 2>/dev/null || { echo "zsh has no zsh/zpty"; exit 77; }
set -e
for file in "$1"/_*; do
  zsh -n "$file"
done
zsh -f -c '
  fpath=("$1" $fpath)
  autoload -Uz compinit && compinit -u -D
  for command in qorven xdcdump xdclint; do
    [[ $_comps[$command] == _$command ]] || { print "no zsh completion for $command"; exit 1; }
  done' zsh "$1"
exec zsh -f "$(dirname "$0")/completion_test.zsh" "$@"
