// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// dorvik-cli diff: two databases compared record by record, each a HEX
// backup file or the base itself (read once over the link). Its exit status
// follows diff(1), not the other commands: 0 the same, 1 they differ, 2
// trouble.

class CommandTable;

void RegisterDiffCommand(CommandTable &table);
