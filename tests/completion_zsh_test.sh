# Checks the zsh completions: each file parses, and compinit registers it
# for its command. Skipped (77) where zsh is not installed:
#   sh completion_zsh_test.sh <completions/zsh>
command -v zsh >/dev/null 2>&1 || { echo "zsh is not installed"; exit 77; }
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
