#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The backup timer and its service as systemd reads them: any warning (an
# unknown key, a calendar it cannot parse, a command that is not there)
# fails. The service's command is pointed at the dorvik-cli just built.
# Exit 77 (skipped) where systemd-analyze is not installed.
set -u
bindir=$1
unitdir=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/dorvik-cli|$bindir/dorvik-cli|" "$unitdir/dorvik-backup.service" >"$work/dorvik-backup.service"
cp "$unitdir/dorvik-backup.timer" "$work/"
grep -qx 'ExecStart=/usr/bin/dorvik-cli backup --library' "$unitdir/dorvik-backup.service" || { echo "ExecStart changed"; exit 1; }
grep -qx 'OnCalendar=daily' "$work/dorvik-backup.timer" || { echo "not daily"; exit 1; }
grep -qx 'Persistent=true' "$work/dorvik-backup.timer" || { echo "not persistent"; exit 1; }
out=$(cd "$work" && systemd-analyze verify --man=no ./dorvik-backup.service ./dorvik-backup.timer 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then
    echo "systemd-analyze verify (exit $rc):"
    echo "$out"
    exit 1
fi
echo "units verified"
