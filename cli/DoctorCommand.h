// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// dorvik-cli doctor: why the base cannot be reached, and what to do about
// it (PortDoctor), for the line named on the command line or in the user's
// settings.

class CommandTable;

void RegisterDoctorCommand(CommandTable &table);
