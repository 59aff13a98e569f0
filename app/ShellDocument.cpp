// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellDocument.h"

#include "Host.h"
#include "MainConst.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Codes 0 and 8 both give the out-of-memory text, and any code not listed falls to the generic
// message, including success codes of 33 and above, so callers only pass failing results.
QString ShellDocument::ErrorText(int shellResult)
{
    switch (shellResult) {
    case 0:
    case 8:
        return QStringLiteral("Out of memory");
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Path not found");
    case 5:
        return QStringLiteral("Path/file access error");
    case 11:
        return QStringLiteral("The executable file is invalid or corrupt");
    case 26:
        return QStringLiteral("A sharing violation occurred.");
    case 27:
        return QStringLiteral("This file type does not have a valid file association.");
    case 28:
        return QStringLiteral("The file could not be opened due to time out. Please try again in a moment.");
    case 29:
        return QStringLiteral("The file could not be opened because the DDE transaction failed. Please try again in a moment.");
    case 30:
        return QStringLiteral("The file could not be opened because the target application is busy. Please try again in a moment.");
    case 31:
        return QStringLiteral("No application is associated with this file type.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        return QStringLiteral("An error occurred occurred whilst trying to open or print the selected file.");
    }
}

int ShellDocument::Open(const QString &file, const DocumentOpener &opener)
{
    // The desktop services report only "opened or not"; a missing file is
    // told apart beforehand so the user learns the more useful reason.
    const QFileInfo info(file);
    // A path that exists but names a directory is also reported as FileNotFound, since the desktop
    // would open a folder rather than a document.
    if (!info.exists() || !info.isFile())
        return FileNotFound;
    // An empty opener counts as a desktop that cannot open the file, so it yields NoAssociation
    // instead of calling an empty std::function.
    if (!opener || !opener(QUrl::fromLocalFile(info.absoluteFilePath())))
        return NoAssociation;
    return Success;
}

bool ShellDocument::ShellOpenDocument(Host &host, const QString &file, const DocumentOpener &opener)
{
    const int result = Open(file, opener);
    // Open returns only 33, 2 or 31, so this threshold is the header's "33 and above" rule; for
    // example, 2 falls through to the box.
    if (result >= Success)
        return true;
    // For a missing file, result 2 puts "File not found" in the box.
    host.messageBox(ErrorText(result), MainConst::HelpErrorTitle, MsgIcon::Critical);
    return false;
}

QString ShellDocument::FindDocument(const QString &fileName, const QStringList &folders)
{
    // Folders are tried in order, so an earlier folder wins when several hold the file.
    for (const QString &folder : folders) {
        const QFileInfo info(QDir(folder), fileName);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    // For "manual.pdf" found in neither "/a" nor "/b", the result is "/a/manual.pdf"; with no
    // folders at all, the bare name comes back unchanged.
    return folders.isEmpty() ? fileName : QDir(folders.first()).filePath(fileName);
}

DocumentOpener ShellDocument::DesktopOpener()
{
    // The lambda adapts the desktop call to DocumentOpener, so tests can pass their own opener in
    // its place.
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}
