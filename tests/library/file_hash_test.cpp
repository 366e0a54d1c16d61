/*
 * Tests hashFileContents, which gives a 16-hex-digit hash of a file's bytes. The fixed expected
 * values cover empty, text and binary content. Lengths around 4096 check that block-wise reading
 * covers every byte. A missing path, a folder and a FIFO each give an empty string.
 */
#include "library/FileHash.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using vesk::library::hashFileContents;

namespace
{
// Writes each case into its own file in the scratch folder and returns the path.
class HashFolder : public ::testing::Test
{
protected:
    fs::path write (const std::string& name, const std::string& bytes) const
    {
        writeWholeFile (folder / name, bytes);
        return folder / name;
    }

    ScratchFolder scratch;
    fs::path folder = scratch.path;
};

// Deterministic bytes in which byte i is (i*31+7) mod 256. For example, byte 1 is 38 and byte 9 is
// 30.
std::string pattern (std::size_t length)
{
    std::string bytes (length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char> ((i * 31 + 7) & 0xff);
    return bytes;
}
} // namespace

TEST_F (HashFolder, HashesEveryByteFromTheLibrarysOwnStartValue)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* hash;
    };
    // The binary case passes the length 6 explicitly, so the embedded zero byte stays in the
    // string.
    const Case cases[] = {
        { "empty", "", "14650fb0739d0383" },
        { "abc", "abc", "e16801510db89efd" },
        { "binary", std::string ("a\r\nb\0\xff", 6), "b8bcbc694e30986c" }, // no text-mode translation
        // Around the 4096-byte read block.
        { "4095", pattern (4095), "fa98567182acfe19" },
        { "4096", pattern (4096), "7dd9d3e10bf53383" },
        { "4097", pattern (4097), "ce568b6751a6894c" },
        { "8193", pattern (8193), "d58245b99380194c" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hashFileContents (write (c.name, c.bytes)), c.hash) << c.name;
}

TEST_F (HashFolder, AnythingButAReadableFileHashesAsEmptyText)
{
    // A missing path gives empty text, not an exception.
    EXPECT_EQ (hashFileContents (folder / "missing"), "");
    EXPECT_EQ (hashFileContents (folder), ""); // a folder opens as a stream on Linux

    const auto fifo = folder / "fifo";
    // The FIFO has no writer, so an open for reading would wait. This check hangs instead of
    // failing if the function opens it as a stream.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_EQ (hashFileContents (fifo), ""); // and must not block
}
