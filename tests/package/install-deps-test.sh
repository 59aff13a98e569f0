#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install-deps-test.sh SOURCE_DIR
# What each make target installs, read from scripts/install-deps --list and
# `make -n`, with apt-get, dpkg-query and sudo replaced by stand-ins that
# only note that they were called: nothing is installed.
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get apt dpkg-query sudo; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
export PATH=$work/bin:$PATH

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
list() { "$src/scripts/install-deps" --list "$@" | tr '\n' ' '; }

# The program alone: none of the heavy tools of the other targets.
run=" $(list run)"
for p in clang libclang-rt-14-dev lintian appstream poppler-utils srecord xvfb xauth \
         desktop-file-utils groff-base bash-completion scdoc; do
    [[ $run == *" $p "* ]] && fail "make run installs $p"
done
for p in build-essential cmake qt6-base-dev qt6-serialport-dev qt6-qpa-plugins; do
    [[ $run != *" $p "* ]] && fail "make run lacks $p"
done

# target | packages it needs beyond building the program
while IFS='|' read -r target needs; do
    got=" $(list "$target")"
    for p in $(list run) $needs; do
        [[ $got != *" $p "* ]] && fail "install-deps $target lacks $p"
    done
done <<'TABLE'
build|scdoc
test|scdoc srecord poppler-utils desktop-file-utils appstream lintian groff-base bash-completion
guide|fonts-dejavu-core
bench|scdoc srecord xvfb xauth
fuzz|clang libclang-rt-14-dev
package|scdoc dpkg-dev
all|scdoc srecord poppler-utils desktop-file-utils appstream lintian groff-base bash-completion xvfb xauth clang libclang-rt-14-dev dpkg-dev
TABLE

# Several targets at once: each package once.
both=$(list run test | tr ' ' '\n' | sed '/^$/d')
[ "$(sort <<< "$both" | uniq -d)" = "" ] || fail "install-deps --list run test repeats packages"

"$src/scripts/install-deps" --list nonsense > /dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown target is not a usage error"

# Each make target asks for its own list (make -n only prints the commands).
for pair in run:run demo:run screenshots:run configure:run build:build test:test \
            guide:guide bench:bench fuzz:fuzz package:package; do
    target=${pair%%:*}
    deps=${pair#*:}
    commands=$(make -n -C "$src" BUILD="$work/build" "$target" 2>&1)
    [[ $commands == *"scripts/install-deps $deps"* ]] || fail "make $target does not run install-deps $deps: $commands"
done

[ -e "$work/called" ] && fail "the lists called the package tools: $(cat "$work/called")"
[ $failures -eq 0 ] && echo "install-deps lists: all checks passed"
exit $((failures > 0))
