// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as an Intel HEX file through the reader.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString problem =
        FuzzChecks::CheckHexRead(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "hexfile: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
