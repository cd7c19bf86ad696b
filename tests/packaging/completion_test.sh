#!/bin/bash
# The bash completion of corlith-flash and corlith-comports, sourced into
# bash as the completions folder would: a table of command lines and the
# words completed for each. Needs bash only.
#   completion_test.sh SCRIPT
set -u
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A register with COM3 and COM12, a file that is no link, and two images.
mkdir -p "$scratch/register" "$scratch/images"
ln -s /dev/null "$scratch/register/COM3"
ln -s /dev/null "$scratch/register/COM12"
# Names that COMn never looks up: beyond COM256, a leading zero, no number.
for name in COM257 COM1000 COM03 COM0 COM3x; do
    ln -s /dev/null "$scratch/register/$name"
done
touch "$scratch/register/COM7" "$scratch/images/fw.bin" "$scratch/images/fw2.bin" "$scratch/images/notes.txt"
export CORLITH_COMPORTS=$scratch/register
cd "$scratch/images" || exit 1

# shellcheck source=/dev/null
source "$script" || { echo "completion_test: cannot source $script" >&2; exit 1; }

# Completes LINE (the cursor at its end) as bash would: words split at
# blanks and at '=', the function that `complete` named for the command.
completed()
{
    local line=$1 function
    local -a words
    read -r -a words <<<"${line//=/ = }"
    [[ $line == *' ' ]] && words+=("")
    [[ $line == *'=' ]] && words[-1]='='
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    function=$(complete -p "${words[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    COMPREPLY=()
    "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
check()
{
    local line=$1 want=$2 got
    got=$(completed "$line")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' completed to '$got', expected '$want'" >&2
        failures=$((failures + 1))
    fi
}

check "corlith-flash --ba" "--baud"
check "corlith-flash --tr" "--trace"
check "corlith-flash --baud " "38400 4800"
check "corlith-flash --baud=3" "38400"
check "corlith-flash CO" "COM12 COM3"
check "corlith-flash COM3 COM1" "COM12"
check "corlith-flash --image fw" "fw.bin fw2.bin"
check "corlith-flash --image=fw2" "fw2.bin"
check "corlith-flash --log no" "notes.txt"
check "corlith-flash --timeout " ""
check "corlith-flash --exp" "--expect-fw"
check "corlith-flash --expect-fw " ""
check "corlith-comports " "--help add list remove"
check "corlith-comports re" "remove"
check "corlith-comports remove COM" "COM12 COM3"
check "corlith-comports add ttyUSB0 " "COM1 COM2 COM4 COM5 COM6 COM7 COM8 COM9"

# Device paths: serial ttys and stable names, never a virtual console.
paths=$(completed "corlith-flash /dev/tty")
for path in $paths; do
    case $path in
    /dev/tty | /dev/tty[0-9]*) echo "FAIL: /dev/tty completed to the console $path" >&2; failures=$((failures + 1)) ;;
    /dev/tty*) [[ -e $path ]] || { echo "FAIL: $path does not exist" >&2; failures=$((failures + 1)); } ;;
    *) echo "FAIL: /dev/tty completed to $path" >&2; failures=$((failures + 1)) ;;
    esac
done
# Never the kernel console either (corlith refuses to open it).
consoles=$(cat /sys/class/tty/console/active 2>/dev/null)
for console in $consoles; do
    if [[ " $paths " == *" /dev/$console "* ]]; then
        echo "FAIL: /dev/tty completed to the kernel console /dev/$console" >&2
        failures=$((failures + 1))
    fi
done
if [[ -e /dev/ttyS0 && " $consoles " != *" ttyS0 "* && " $paths " != *" /dev/ttyS0 "* ]]; then
    echo "FAIL: /dev/tty did not complete to /dev/ttyS0" >&2
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "completion_test: $failures failed" >&2
    exit 1
fi
echo "completion_test: every completion as expected"
