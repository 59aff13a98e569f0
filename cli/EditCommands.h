// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command that edits a record in the base: set. It reads the record's
// kind from the base, encodes the new name and road number through the
// editors' own encoders and writes the record back through the window's
// writer, over the serial line or the network module.

class CommandTable;

void RegisterEditCommands(CommandTable &table);
