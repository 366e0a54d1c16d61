/*
 * These tests cover the atomic file helpers. AtomicFileWriter gathers writes for one target and
 * replaces it only on commit, and writeFileAtomically does the same in one call. AtomicFileGroup
 * stages several writes and removals and applies them all on commit. The AtomicFolder fixture
 * gives each test process its own temporary folder, named by the process id, and counts its
 * entries so any leftover temporary shows up. Destroying a writer or group without commit, or
 * after a failed staging step, must leave every old file as it was and no temporary behind.
 */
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

    // Counts every entry, files and folders alike, so a temporary left beside the target raises
    // the count.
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
    // Leaving scope without commit keeps "old", and the folder holds only the target.
    EXPECT_EQ (text(), "old");
    EXPECT_EQ (entries(), 1u);

    AtomicFileWriter writer (target);
    writer.write ("new ");
    writer.write ("text");
    writer.commit();
    // After commit, the target holds the two writes joined, and the temporary is gone.
    EXPECT_EQ (text(), "new text");
    EXPECT_EQ (entries(), 1u);
}

TEST_F (AtomicFolder, AMissingFolderThrowsAndWritesNothing)
{
    // Both forms throw runtime_error when the target's folder does not exist, and neither creates
    // anything in the existing folder.
    EXPECT_THROW (AtomicFileWriter (folder / "missing" / "file.json"), std::runtime_error);
    EXPECT_THROW (writeFileAtomically (folder / "missing" / "file.json", "text"), std::runtime_error);
    EXPECT_EQ (entries(), 0u);
}

namespace
{
struct FileGroup : AtomicFolder
{
    void put (const char* name, const std::string& text) { std::ofstream (folder / name, std::ios::binary) << text; }

    std::string textOf (const char* name) const
    {
        std::ifstream stream (folder / name, std::ios::binary);
        return { std::istreambuf_iterator<char> (stream), {} };
    }
};
} // namespace

TEST_F (FileGroup, EveryFileChangesOnlyWhenTheGroupCommits)
{
    put ("a", "old a");
    put ("gone", "old gone");

    AtomicFileGroup group;
    group.stage (folder / "a", "new a");
    // The text holds a zero byte, five bytes in all, so staged content must be written whole
    // rather than cut at the zero.
    group.stage (folder / "b", std::string ("new\0b", 5));
    group.stageRemoval (folder / "gone");
    // Staging the removal of a file that is not there is accepted, and commit still succeeds.
    group.stageRemoval (folder / "never-there");
    EXPECT_EQ (textOf ("a"), "old a");
    EXPECT_FALSE (fs::exists (folder / "b"));
    EXPECT_EQ (textOf ("gone"), "old gone");

    group.commit();
    EXPECT_EQ (textOf ("a"), "new a");
    EXPECT_EQ (textOf ("b"), std::string ("new\0b", 5));
    EXPECT_FALSE (fs::exists (folder / "gone"));
    // After commit, the folder holds only a and b: gone was removed and no temporary remains.
    EXPECT_EQ (entries(), 2u) << "no temporary file left";
}

TEST_F (FileGroup, AFailureWhileStagingLeavesEveryFileAndNoTemporary)
{
    struct Case
    {
        const char* what;
        void (*stageBadOne) (AtomicFileGroup&, const fs::path&);
    };
    // Each case fails on the group's third staging call: a folder where a file should be written,
    // a folder staged for removal, or a target inside a missing folder.
    const Case cases[] {
        { "a folder where a file goes", [] (AtomicFileGroup& g, const fs::path& dir) { g.stage (dir / "sub", "x"); } },
        { "a folder to remove", [] (AtomicFileGroup& g, const fs::path& dir) { g.stageRemoval (dir / "sub"); } },
        { "a missing folder", [] (AtomicFileGroup& g, const fs::path& dir) { g.stage (dir / "missing" / "c", "x"); } },
    };
    put ("a", "old a");
    fs::create_directories (folder / "sub");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            AtomicFileGroup group;
            group.stage (folder / "a", "new a");
            group.stage (folder / "b", "new b");
            EXPECT_THROW (c.stageBadOne (group, folder), std::runtime_error);
        } // the save that staged them gives up
        // Once the group is dropped, a keeps its old text, sub is still a folder, and the folder
        // holds just a and sub. b was never created.
        EXPECT_EQ (textOf ("a"), "old a");
        EXPECT_TRUE (fs::is_directory (folder / "sub"));
        EXPECT_EQ (entries(), 2u);
    }
}
