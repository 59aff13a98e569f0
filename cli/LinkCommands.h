// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands that talk to the base over its serial line: ping, backup,
// restore, update-module, engine-module (to the base) and load. They run
// the window's own action machinery (LinkSession) with the console host.

class CommandTable;

void RegisterLinkCommands(CommandTable &table);
