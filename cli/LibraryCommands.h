#pragma once
// The command on the backup library: backups (list it, newest first).

class CommandTable;

void RegisterLibraryCommands(CommandTable &table);
