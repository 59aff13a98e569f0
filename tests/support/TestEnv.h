// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared test helpers: a temporary settings file per test and the source
// folder for fixtures.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace TestEnv {

inline QString sourceDir()
{
    return qEnvironmentVariable("DORVIK_TEST_SOURCE_DIR", QStringLiteral("."));
}

inline QString binDir()
{
    return qEnvironmentVariable("DORVIK_BIN_DIR");
}

inline QString fixture(const QString &relative)
{
    return QDir(sourceDir()).filePath(QStringLiteral("tests/") + relative);
}

} // namespace TestEnv
