/*
 * Points descriptor 1 at a temporary file and back again, saving the original with dup().
 */
#include "support/StandardOutputCapture.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace gaugewell::test {

StandardOutputCapture::StandardOutputCapture()
{
    if (!m_file.open())
        return;
    // Text buffered earlier belongs to the real output, so it leaves before the switch.
    std::cout.flush();
    std::fflush(stdout);
    m_savedDescriptor = ::dup(STDOUT_FILENO);
    if (m_savedDescriptor >= 0)
        ::dup2(m_file.handle(), STDOUT_FILENO);
}

StandardOutputCapture::~StandardOutputCapture()
{
    finish();
}

QByteArray StandardOutputCapture::finish()
{
    // Covers a capture that never began and a second call, such as the destructor's after an
    // explicit finish().
    if (m_savedDescriptor < 0)
        return {};
    // Flushed while descriptor 1 still leads to the file, or the last output would miss the
    // capture.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_savedDescriptor, STDOUT_FILENO);
    ::close(m_savedDescriptor);
    m_savedDescriptor = -1;
    // The descriptor shared its offset with m_file; read from the start.
    m_file.seek(0);
    return m_file.readAll();
}

} // namespace gaugewell::test
