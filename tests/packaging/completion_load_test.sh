#!/bin/bash
# bash-completion finds the installed completion by the command's name, for
# both commands, in the folder where CMake installs it. Skipped (77) where
# bash-completion is not installed.
#   completion_load_test.sh PREFIX     (a cmake --install prefix)
set -u
prefix=$1
loader=/usr/share/bash-completion/bash_completion
if [[ ! -r $loader ]]; then
    echo "completion_load_test: bash-completion is not installed; skipped"
    exit 77
fi
folder=$prefix/share/bash-completion/completions
for command in corlith-flash corlith-comports; do
    [[ -f $folder/$command ]] || { echo "FAIL: $folder/$command was not installed" >&2; exit 1; }
done
# A fresh interactive-like bash: the loader, then the on-demand load of each
# command's completion from XDG_DATA_DIRS.
XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=/nonexistent bash --norc --noprofile -c '
    source '"$loader"'
    for command in corlith-flash corlith-comports; do
        __load_completion "$command" || { echo "FAIL: no completion loaded for $command" >&2; exit 1; }
        complete -p "$command" | grep -q -- "-F _corlith_" ||
            { echo "FAIL: $command completes with: $(complete -p "$command")" >&2; exit 1; }
    done'
status=$?
[[ $status == 0 ]] && echo "completion_load_test: both commands load their completion"
exit $status
