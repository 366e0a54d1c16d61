#include "core/FileIo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <unistd.h>

using namespace vesk::core;
namespace fs = std::filesystem;

namespace
{
struct AtomicFolder : testing::Test
{
    AtomicFolder() { fs::create_directories (folder); }

    ~AtomicFolder() override
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    std::string text() const
    {
        std::ifstream stream (target, std::ios::binary);
        return { std::istreambuf_iterator<char> (stream), {} };
    }

    std::size_t entries() const
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator (folder))
            ++count;
        return count;
    }

    fs::path folder = fs::temp_directory_path() / ("vesk-file-io-" + std::to_string (::getpid()));
    fs::path target = folder / "file.json";
};
} // namespace

TEST_F (AtomicFolder, PiecesReplaceTheFileOnlyWhenCommitted)
{
    writeFileAtomically (target, "old");

    {
        AtomicFileWriter writer (target);
        writer.write ("new ");
        writer.write (std::string (20 << 20, 'x')); // past the point where the disk is handed pieces
        EXPECT_EQ (text(), "old");
    } // given up: an error while the text was made
    EXPECT_EQ (text(), "old");
    EXPECT_EQ (entries(), 1u);

    AtomicFileWriter writer (target);
    writer.write ("new ");
    writer.write ("text");
    writer.commit();
    EXPECT_EQ (text(), "new text");
    EXPECT_EQ (entries(), 1u);
}

TEST_F (AtomicFolder, AMissingFolderThrowsAndWritesNothing)
{
    EXPECT_THROW (AtomicFileWriter (folder / "missing" / "file.json"), std::runtime_error);
    EXPECT_THROW (writeFileAtomically (folder / "missing" / "file.json", "text"), std::runtime_error);
    EXPECT_EQ (entries(), 0u);
}
