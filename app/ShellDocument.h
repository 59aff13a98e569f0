// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a document with the desktop's associated program, reported the way
// the help command expects: a shell result code (33 and above success, 0 to
// 32 a failure with a fixed message) and, on failure, a critical message box.
//
// The desktop call itself (QDesktopServices::openUrl) is passed in, so the
// failure paths can be exercised without a desktop.

#include <QString>
#include <QStringList>
#include <functional>

class Host;
class QUrl;

using DocumentOpener = std::function<bool(const QUrl &)>;

class ShellDocument {
public:
    static constexpr int Success = 33;
    static constexpr int FileNotFound = 2;
    static constexpr int NoAssociation = 31;

    // The message shown for a failing shell result (0..32).
    static QString ErrorText(int shellResult);

    // Shell result of opening `file`: a missing file is FileNotFound, a
    // desktop that cannot open it is NoAssociation.
    static int Open(const QString &file, const DocumentOpener &opener);

    // Opens `file`; on failure shows the result's message in a critical box
    // titled "DVK Help File". Returns whether the document was opened.
    static bool ShellOpenDocument(Host &host, const QString &file, const DocumentOpener &opener);

    // `fileName` in the first of `folders` that holds it; when none does,
    // its path in the first folder, so the failure names where it belongs.
    static QString FindDocument(const QString &fileName, const QStringList &folders);

    // QDesktopServices::openUrl.
    static DocumentOpener DesktopOpener();
};
