// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: images patched from the input through the record
// decoders, the dumps and the engine module compiler.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // libFuzzer's first call is an empty input whose coverage it does not
    // count: the checks made once (whole dumps, erased sections) would be
    // spent on it unseen. Any input under four bytes gives the same image.
    if (size == 0)
        return 0;
    static auto image = std::make_unique<ImageBytes>();
    FuzzChecks::ImageFromPatches(data, size, *image);
    const QString problem = FuzzChecks::CheckImageDecoding(*image);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "records: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
