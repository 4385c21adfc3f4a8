#include "platform/linux/IdleMemory.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace gaugewell;

namespace {

struct MappingCase
{
    const char* name;
    int sharing;
    /// Written through a private copy, then made read-only: what the loader does to the data it relocates.
    bool isWrittenThenSealed;
};

const MappingCase mappingCases[] = {
    {"relocated data", MAP_PRIVATE, true},
    {"code", MAP_PRIVATE, false},
    {"a font", MAP_SHARED, false},
};

// Handing memory back may only drop pages that can be read again as they were: a page the process changed in its
// own copy of a file is not the file's, and must survive.
TEST(IdleMemory, EveryMappedPageKeepsItsContent)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::string fileText(static_cast<std::size_t>(2 * pageSize), 'f');
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(fileText.data(), static_cast<qint64>(fileText.size())), static_cast<qint64>(fileText.size()));
    ASSERT_TRUE(file.flush());

    for (const MappingCase& mappingCase : mappingCases) {
        SCOPED_TRACE(mappingCase.name);
        const int protection = mappingCase.isWrittenThenSealed ? PROT_READ | PROT_WRITE : PROT_READ;
        void* const address = ::mmap(nullptr, fileText.size(), protection, mappingCase.sharing, file.handle(), 0);
        ASSERT_NE(address, MAP_FAILED);
        auto* const bytes = static_cast<char*>(address);
        std::string expected = fileText;
        if (mappingCase.isWrittenThenSealed) {
            bytes[0] = 'w';
            expected[0] = 'w';
            ASSERT_EQ(::mprotect(address, fileText.size(), PROT_READ), 0);
        }
        ASSERT_EQ(std::string(bytes, fileText.size()), expected);

        IdleMemory::handBack();

        EXPECT_EQ(std::string(bytes, fileText.size()), expected);
        ::munmap(address, fileText.size());
    }
}

} // namespace
