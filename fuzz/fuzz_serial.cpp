// libFuzzer target: garbage from the serial line. The input picks an action
// and supplies every answer of the base (see SerialFuzzChecks.h); the action
// runs on the virtual clock through the whole serial stack.

#include "SerialFuzzChecks.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString problem = SerialFuzzChecks::CheckSerialAction(data, size, folder.path());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "serial: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
