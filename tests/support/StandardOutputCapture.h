#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace gaugewell::test {

/// Sends everything written to file descriptor 1 into a temporary file until finish() (or destruction),
/// so a test can check what the program prints on standard output.
/// Note: do not assert while capturing: the failure message would be captured too.
class StandardOutputCapture
{
public:
    StandardOutputCapture();
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

    /// Restores standard output and returns what was written meanwhile.
    QByteArray finish();

private:
    QTemporaryFile m_file;
    int m_savedDescriptor = -1;
};

} // namespace gaugewell::test
