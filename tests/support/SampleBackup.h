// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated base's own database as a backup file, for tests that hand
// the command line a file holding what the base holds.

#include "RecordMap.h"
#include "IntelHex.h"
#include "SampleDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <memory>

// Writes the file once at `file` (an existing one is kept); returns its
// path, or an empty text when it cannot be written.
inline QString WriteSampleBackup(const QString &file)
{
    if (QFileInfo::exists(file))
        return file;
    auto image = std::make_unique<ImageBytes>();
    const QByteArray db = basesim::SampleDatabase::Build();
    std::copy(db.begin(), db.end(), image->begin());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(IntelHex::EncodeImage(*image, AppConst::ImageSize)) <= 0)
        return QString();
    return file;
}
