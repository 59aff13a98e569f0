// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: garbage from the network module. The input picks an
// operation and supplies the module's side of the connection (see
// NetworkFuzzChecks.h); the operation runs on the virtual clock through the
// network link and its record translation.

#include "NetworkFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString problem = NetworkFuzzChecks::CheckNetworkOperation(data, size);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "network: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
