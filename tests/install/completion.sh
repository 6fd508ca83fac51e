#!/bin/bash
# The bash completion made from the programs' --help, asked as bash would ask
# it: each row is a program, the words typed (the last one being completed)
# and the words that must be offered ("-" for none) or "dirs-only".
#   completion.sh GENERATED_COMPLETION_DIR
set -uo pipefail
dir=$(realpath "$1")
failed=0
for program in arvex-remote arvex-client; do
    [ -f "$dir/$program" ] || { echo "FAIL: no completion $dir/$program"; exit 1; }
done

# Completes `words` (space-separated; a trailing space means an empty word)
# for `program`; prints the offers one per line.
offers() {
    local program=$1 line=$2
    # shellcheck disable=SC1090
    source "$dir/$program"
    read -r -a COMP_WORDS <<<"$program $line"
    [[ $line == *' ' || -z $line ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "_${program//-/_}" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"
}

cases=(
    # program | typed | must offer
    "arvex-remote|--|--headless --listen --port-base --volume --driver --log --config --help --version"
    "arvex-remote||--headless --config"
    "arvex-remote|--image-format |0 1 2"
    "arvex-remote|--image-format 1|1"
    "arvex-remote|--headless --con|--config"
    "arvex-remote|--download-folder |dirs-only"
    "arvex-remote|--config |sub plain.conf"
    "arvex-remote|--config = |sub plain.conf"
    "arvex-remote|--port-base |-"
    "arvex-client||discover raw-list open read w2d grab"
    "arvex-client|w2d |start stop progress"
    "arvex-client|--port-base 1040 w2d s|start stop"
    "arvex-client|--raw 0 op|open"
    "arvex-client|open 127.0.0.1 --m|--memory"
    "arvex-client|--|--port-base --timeout --raw --help"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/plain.conf"
cd "$work" || exit 1
for row in "${cases[@]}"; do
    IFS='|' read -r program typed want <<<"$row"
    got=$(offers "$program" "$typed" | sort | tr '\n' ' ')
    case $want in
    -) [ -z "$got" ] || { echo "FAIL: $program '$typed': offered '$got', want nothing"; failed=1; } ;;
    dirs-only) [ "$got" = "sub " ] || { echo "FAIL: $program '$typed': offered '$got', want sub"; failed=1; } ;;
    *)
        for word in $want; do
            [[ " $got" == *" $word "* ]] || { echo "FAIL: $program '$typed': '$word' not in '$got'"; failed=1; }
        done
        ;;
    esac
done
[ $failed -eq 0 ] && echo "completion: all cases passed"
exit $failed
