#include "tools/vesk-refresh/JuceImageConverter.h"

#include "core/FileIo.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace vesk::refresh
{
namespace
{
bool readWholeFile (const std::filesystem::path& file, std::string& bytes)
{
    std::ifstream stream (file, std::ios::binary);
    if (! stream)
        return false;
    bytes.assign (std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>());
    return ! stream.bad();
}

/** Only the two formats artwork comes in; JUCE would also take GIF, which nothing asks for. */
juce::Image decodeJpegOrPng (const std::string& bytes)
{
    juce::MemoryInputStream input (bytes.data(), bytes.size(), false);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    if (png.canUnderstand (input))
    {
        input.setPosition (0);
        return png.decodeImage (input);
    }

    input.setPosition (0);
    if (jpeg.canUnderstand (input))
    {
        input.setPosition (0);
        return jpeg.decodeImage (input);
    }

    return {};
}

juce::Image fitWithin (const juce::Image& image, int sizeLimit)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    const int longest = std::max (width, height);
    if (sizeLimit <= 0 || longest <= sizeLimit)
        return image;

    const double scale = static_cast<double> (sizeLimit) / longest;
    const int newWidth = std::max (1, static_cast<int> (std::lround (width * scale)));
    const int newHeight = std::max (1, static_cast<int> (std::lround (height * scale)));
    return image.rescaled (newWidth, newHeight, juce::Graphics::highResamplingQuality);
}
} // namespace

bool JuceImageConverter::convert (const std::filesystem::path& source,
                                  const std::filesystem::path& destination,
                                  int sizeLimit)
{
    // A FIFO or a device named like a picture would block or never end.
    if (! vesk::core::isRegularFile (source))
        return false;

    try
    {
        std::string bytes;
        if (! readWholeFile (source, bytes))
            return false;

        const auto image = decodeJpegOrPng (bytes);
        if (! image.isValid())
            return false;

        juce::MemoryOutputStream encoded;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (fitWithin (image, sizeLimit), encoded))
            return false;

        vesk::core::writeFileAtomically (destination,
                                         std::string (static_cast<const char*> (encoded.getData()), encoded.getDataSize()));
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false; // the destination could not be replaced; the old picture stays whole
    }
    catch (const std::bad_alloc&)
    {
        return false; // a picture too big to decode is one failed import, not a failed refresh
    }
}
} // namespace vesk::refresh
