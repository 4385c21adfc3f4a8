/*
 * Ends a child process in two steps, each with the full wait, so a call can take twice `waitMs`.
 */
#include "support/ProcessStop.h"

namespace gaugewell::test {

void stopProcess(QProcess& process, int waitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (process.waitForFinished(waitMs))
        return;
    process.kill();
    process.waitForFinished(waitMs);
}

} // namespace gaugewell::test
