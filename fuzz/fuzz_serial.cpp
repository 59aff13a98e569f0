// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: garbage from the serial line. The input picks an action
// and supplies every answer of the base (see SerialFuzzChecks.h); the action
// runs on the virtual clock through the whole serial stack.

#include "SerialFuzzChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// The settings and backup files on a memory file system where there is
// one: a backup that succeeds writes its file, which a disk would make the
// slowest part of the run.
QString WorkTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return shm + QStringLiteral("/dorvik-fuzz-serial-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/dorvik-fuzz-serial-XXXXXX");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder(WorkTemplate());
    static SerialFuzzChecks::Bench bench(folder.path());
    const QString problem = bench.Check(data, size);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "serial: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
