// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command on the backup library: backups (list it, newest first).

class CommandTable;

void RegisterLibraryCommands(CommandTable &table);
