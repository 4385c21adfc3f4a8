#pragma once

#include <QProcess>

namespace gaugewell::test {

/// Asks `process` to end (SIGTERM), and kills it when it has not ended within `waitMs`.
void stopProcess(QProcess& process, int waitMs);

} // namespace gaugewell::test
