// The refresh tool's image converter, called directly: the artwork search never hands it anything
// but files, so its own refusal of other entries can only be seen here.
#include "tools/vesk-refresh/JuceImageConverter.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Each test gets its own scratch folder, named from the process id and the test's name, so
// separate tests and parallel runs never share files.
class JuceImageConverterTest : public ::testing::Test
{
protected:
    JuceImageConverterTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = fs::temp_directory_path() / ("vesk-converter-" + std::to_string (::getpid()) + "-" + info->name());
        // Cleared first so that leftovers from an earlier run with the same process id and test
        // name cannot change the outcome.
        fs::remove_all (scratch);
        fs::create_directories (scratch);
    }

    ~JuceImageConverterTest() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all (scratch, ignored);
    }

    fs::path scratch;
    vesk::refresh::JuceImageConverter converter;
};

// Encodes an orange picture as PNG in memory and then writes the bytes; a failed encode ends only
// this helper, because ASSERT_TRUE returns from the function it is in.
void writePng (const fs::path& file, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream encoded;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, encoded));
    std::ofstream (file, std::ios::binary).write (static_cast<const char*> (encoded.getData()),
                                                   static_cast<std::streamsize> (encoded.getDataSize()));
}
} // namespace

TEST_F (JuceImageConverterTest, ConvertsARegularPictureFile)
{
    writePng (scratch / "picture.png", 40, 20);
    // With a limit of 10, the 40 by 20 picture is expected back as 10 by 5: the longer side meets
    // the limit and the 2:1 shape is kept.
    ASSERT_TRUE (converter.convert (scratch / "picture.png", scratch / "out.png", 10));

    auto written = juce::ImageFileFormat::loadFrom (juce::File (juce::String::fromUTF8 ((scratch / "out.png").c_str())));
    EXPECT_EQ (written.getWidth(), 10);
    EXPECT_EQ (written.getHeight(), 5);
}

TEST_F (JuceImageConverterTest, RefusesAnythingButARegularFile)
{
    // Three entries that are not regular files and one missing path, all with a picture's
    // extension. The fifo and the link to it would hang the test if the converter opened them.
    fs::create_directories (scratch / "folder.png");
    ASSERT_EQ (::mkfifo ((scratch / "fifo.png").c_str(), 0600), 0); // opened for reading, it would block for good
    writePng (scratch / "picture.png", 8, 8);
    fs::create_symlink (scratch / "fifo.png", scratch / "link-to-fifo.png");

    for (const auto* name : { "folder.png", "fifo.png", "link-to-fifo.png", "absent.png" })
    {
        // Each entry has its own destination, so each "not created" check concerns that entry
        // alone.
        const auto destination = scratch / (std::string ("out-") + name);
        EXPECT_FALSE (converter.convert (scratch / name, destination, 512)) << name;
        EXPECT_FALSE (fs::exists (destination)) << name;
    }
}
