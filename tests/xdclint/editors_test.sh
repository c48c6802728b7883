#!/bin/sh
# An editor's own reading of xdclint's diagnostics lands on the flagged
# byte: Vim's :cgetfile with its default 'errorformat' (%c reads bytes) on
# --column-unit=byte, Emacs' compilation mode (screen columns, tabs of 8) on
# the default display columns. The list's control characters follow tabs,
# two-byte and wide characters, so a column counted the other way lands
# elsewhere.
#
#   sh editors_test.sh vim|emacs XDCLINT
# Exit 77 where the editor is not installed.
set -eu
editor=$1
xdclint=$2
command -v "$editor" >/dev/null 2>&1 || { echo "$editor is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The diagnostics are kept to 1 MiB, a few hundred bytes being right: past
# it head ends, and xdclint with it on the broken pipe.
# The first line starts with a byte-order mark, which both editors drop
# from the text they show, and which gcc counts in neither unit.
printf '\357\273\277ab\001cd\nok\n\tab\001c\n\303\251t\303\251\001\n\t\346\227\245\001\n  \t x\001\n' > list.txt
# Line and byte value of each place the editor should land on.
printf '1 1\n3 1\n4 1\n5 1\n6 1\n' > expected.txt

case $editor in
vim)
  "$xdclint" -w -Wcontrol-char --column-unit=byte "$work/list.txt" 2>&1 >/dev/null | head -c 1048576 > errors.txt
  cat > land.vim <<'EOF'
" Jumps to each valid entry and writes the line and the byte under the
" cursor, as a number.
cgetfile errors.txt
let s:landed = []
let s:index = 0
for s:entry in getqflist()
  let s:index += 1
  if s:entry.valid
    execute 'silent cc ' . s:index
    call add(s:landed, line('.') . ' ' . char2nr(getline('.')[col('.') - 1]))
  endif
endfor
call writefile(s:landed, 'landed.txt')
qall!
EOF
  vim -u NONE -i NONE -N -es -S land.vim </dev/null
  ;;
emacs)
  "$xdclint" -w -Wcontrol-char "$work/list.txt" 2>&1 >/dev/null | head -c 1048576 > errors.txt
  cat > land.el <<'EOF'
;; Visits each error and writes the line and the character at point.
(require 'compile)
(let ((landed '()))
  (with-current-buffer (find-file-noselect "errors.txt")
    ;; A first line of no error, as a compilation buffer's: moving to the
    ;; next error from it reaches the first.
    (goto-char (point-min))
    (insert "xdclint\n")
    (compilation-mode)
    (goto-char (point-min))
    (condition-case nil
        (while t
          (compilation-next-error 1)
          (let ((errors (current-buffer)))
            (compile-goto-error)
            (push (format "%d %d" (line-number-at-pos) (char-after)) landed)
            (set-buffer errors)))
      (error nil)))
  (with-temp-file "landed.txt"
    (insert (mapconcat #'identity (nreverse landed) "\n") "\n")))
EOF
  emacs -Q --batch -l land.el 2>/dev/null </dev/null
  ;;
*)
  echo "no test for $editor"
  exit 2
  ;;
esac

if ! cmp -s expected.txt landed.txt; then
  echo "$editor landed elsewhere (line, byte value):"
  cat landed.txt
  echo "diagnostics:"
  cat errors.txt
  exit 1
fi
echo "$editor lands on each flagged byte"
