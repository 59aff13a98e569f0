// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File numbers: the global helpers that open a text file by path and hand
// back a small number, or 0 when the open fails (no message; callers tell
// the user, with FileFailureText for the path and the system's reason). Output goes through a save file: the data lands in a
// temporary file beside the target, and CloseFile renames it over the
// target only when every write succeeded, so a failed save never destroys
// the file that was there before.

#include <QByteArray>
#include <QString>

class QIODevice;

int OpenFileForOutput(const QString &path);
int OpenFileForInput(const QString &path);

// The open device of a file number, nullptr for an unknown number.
QIODevice *FileDevice(int fileNumber);

// Writes all of `data` to an output file; false (with LastFileError set)
// when the system took less, as on a full disk.
bool WriteToFile(int fileNumber, const QByteArray &data);

// Closes the file. For output: commits the data to the target and returns
// false when any write or the final rename failed (the target is then
// unchanged). For input: always true. Unknown numbers give false.
bool CloseFile(int fileNumber);

// Closes an output file without touching the target (its data is dropped).
void DiscardFile(int fileNumber);

// The system's reason for the last failed open, write or close ("No such
// file or directory"); empty when nothing has failed.
QString LastFileError();

// `status` ("Could not save file"), then on its own line (character 13)
// the path and the system's reason.
QString FileFailureText(const QString &status, const QString &path);

// Whether `path` can be written as an output file: the same open the save
// uses, at once dropped, so nothing is left behind. False with
// LastFileError set otherwise.
bool CheckOutputFile(const QString &path);
