#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# documents-test.sh SOURCE_DIR BIN_DIR PACKAGE_DIR
# The documents name only what exists: every command-line option, settings
# key, environment variable and installed path named in the README, the
# guide, docs/ and the manual pages' sources is in a program's help, the
# program's settings, the programs' environment or the packages' contents;
# and every option of the help and every settings key of the program is
# named in the README, the guide, docs/ or a manual page.
set -u
src=$1
bin=$2
packages=$3
export QT_QPA_PLATFORM=offscreen
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

documents=("$src/README.md" "$src"/docs/*.md "$src"/docs/guide/*.md)
pages=("$src"/packaging/man/*)
everything=("${documents[@]}" "${pages[@]}")

# The programs' own words: every help text there is.
help=$("$bin/Dorvik" --help 2>&1; "$bin/dorvik-basesim" --help 2>&1; "$bin/dorvik-cli" --help 2>&1)
for command in $("$bin/dorvik-cli" --help 2>&1 | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\)  .*/\1/p'); do
    help+=$'\n'$("$bin/dorvik-cli" help "$command" 2>&1)
done
[ -n "$help" ] || fail "no help text"

# Options of other programs that the documents show in commands.
# option | program it belongs to
foreign="--reload|udevadm control
--list|scripts/install-deps
--user|systemctl
--now|systemctl"

options_in() { grep -ohE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]+' "$@" | grep -oE -- '--[a-z][a-z0-9-]+' | sort -u; }
help_options=$(grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]+' <<< "$help" | grep -oE -- '--[a-z][a-z0-9-]+' | sort -u)
for o in $(options_in "${everything[@]}"); do
    grep -qx -- "$o" <<< "$help_options" && continue
    grep -q -- "^$o|" <<< "$foreign" && continue
    fail "option $o is named in $(grep -l -- "$o" "${everything[@]}" | sed "s|$src/||" | tr '\n' ' ')but no help has it"
done
documented_options=$(options_in "${everything[@]}")
for o in $help_options; do
    grep -qx -- "$o" <<< "$documented_options" || fail "option $o of the help is in no document (README, guide, docs/, manual pages)"
done

# Settings keys: the program's are its key constants, the file name keys of
# its file dialogs, the library's size and the port overrides.
program_keys=$(cat "$src"/core/*.h "$src"/core/*.cpp "$src"/files/*.h "$src"/files/*.cpp "$src"/app/*.cpp "$src"/serial/*.h "$src"/cli/*.cpp \
    | grep -oE 'Key[A-Za-z]* = QStringLiteral\("[A-Za-z]+"\)|QStringLiteral\("[A-Za-z]+File(name|title)"\)|KeepKey\(\) \{ return QStringLiteral\("[A-Za-z]+"\)' \
    | grep -oE '"[A-Za-z]+"' | tr -d '"' | sort -u)
program_keys+=$'\nCOM1\nCOM2'
table="$src/docs/guide/17-files-settings.md"
documented_keys=$(grep -E '^\| `\[[A-Za-z]+\]` \|' "$table" | cut -d'|' -f3 | grep -oE '`[A-Za-z0-9]+`' | tr -d '`' | sort -u)
[ -n "$documented_keys" ] || fail "no settings table in $table"
for k in $documented_keys; do
    grep -qx "$k" <<< "$program_keys" || fail "settings key $k is in the guide's table but the program has none such"
done
for k in $program_keys; do
    grep -qx "$k" <<< "$documented_keys" || fail "settings key $k of the program is not in the guide's table"
done
# Keys named in quotes elsewhere ("HostIP": a word with capitals inside)
# must be keys too.
for k in $(grep -ohE '"[A-Z][a-z]+[A-Z][A-Za-z]*"' "${everything[@]}" | tr -d '"' | sort -u); do
    grep -qx "$k" <<< "$program_keys" || fail "settings key \"$k\" is named but the program has none such"
done

# Environment variables: those the programs read are in their help; the
# others are the make targets' and scripts' own.
for v in $(grep -ohE '\b(DORVIK|XDG|QT)_[A-Z_]*[A-Z]\b' "${everything[@]}" | sort -u); do
    grep -q "\b$v\b" <<< "$help" && continue
    grep -qr "\b$v\b" "$src/Makefile" "$src/scripts" && continue
    fail "environment variable $v is named but neither a help nor a make target knows it"
done

# Installed paths, against the four packages' contents.
# (PACKAGE_DIR may also be an install tree: DESTDIR=... cmake --install.)
if compgen -G "$packages/*.deb" > /dev/null; then
    contents=$(for deb in "$packages"/*.deb; do dpkg-deb -c "$deb" | sed -E 's/^.* \.(\/[^ ].*)$/\1/; s/ -> .*$//'; done)
else
    contents=$(cd "$packages" && find . -mindepth 1 | sed 's/^\.//')
fi
[ -n "$contents" ] || fail "no packages in $packages"
while IFS= read -r path; do
    pattern=$(sed -E 's/[.[\*^$]/\\&/g; s/<multiarch>/[a-z0-9_]+-linux-gnu[a-z0-9_]*/g; s/<package>/[a-z0-9.+-]+/g; s/\.\.\.|…/.*/g' <<< "$path")
    grep -qE "^$pattern" <<< "$contents" || fail "installed path $path is in no package"
done < <(grep -ohE '(`|^\.I )/usr/[^`]+' "${everything[@]}" | sed -E 's/^(`|\.I )//' | sort -u)

[ $failures -eq 0 ] && echo "documents: all checks passed"
exit $((failures > 0))
