#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# completion-test.sh BIN_DIR COMPLETION_SCRIPT
# Drives dorvik-cli's bash completion as the shell would on TAB and checks
# what it offers: every command of the program's own help, each command's
# options, record kinds where a kind goes, files by their endings.
set -u
bin=$1
script=$2
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
source "$script"
PATH=$bin:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/a.hex" "$work/b.hx2" "$work/c.bas2" "$work/notes.txt"
cd "$work"

failures=0
offers() { # offers EXPECTED-WORDS -- WORDS...
    local expected=$1; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _dorvik_cli dorvik-cli
    local got=" ${COMPREPLY[*]} " w
    for w in $expected; do
        if [[ $got != *" $w "* ]]; then
            echo "FAIL: [$*] offers '${COMPREPLY[*]}', missing '$w'"
            failures=$((failures + 1))
        fi
    done
}
refuses() { # refuses WORD -- WORDS...
    local word=$1; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _dorvik_cli dorvik-cli
    if [[ " ${COMPREPLY[*]} " == *" $word "* ]]; then
        echo "FAIL: [$*] offers '$word'"
        failures=$((failures + 1))
    fi
}

commands=$(dorvik-cli --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[[ -n $commands ]] || { echo "FAIL: no commands in dorvik-cli --help"; exit 1; }
offers "$commands help" -- dorvik-cli ""
for c in $commands; do
    options=$(dorvik-cli help "$c" | sed -n '/^Options:/,$p' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    offers "$options --log" -- dorvik-cli "$c" --
done
# Every kind diff takes, as its own error message lists them.
offers "engine train accessory switch route base memory engines routes" -- dorvik-cli diff a.hex base --kind ""
offers "engines trains accessories switches routes base" -- dorvik-cli load ""
offers "a.hex" -- dorvik-cli show ""
refuses "notes.txt" -- dorvik-cli show ""
offers "engines routes" -- dorvik-cli show a.hex ""
offers "hx base" -- dorvik-cli update-module ""
offers "b.hx2" -- dorvik-cli update-module hx ""
offers "c.bas2" -- dorvik-cli update-module base ""
offers "a.hex" -- dorvik-cli restore ""
offers "127.0.0.1" -- dorvik-cli load engines --host ""
offers "--device --port --host --settings" -- dorvik-cli doctor ""
exit $((failures > 0))
