#pragma once

#include "library/AssetImport.h"

namespace vesk::refresh
{
/** Converts a JPEG or PNG picture into a PNG whose longest edge is at most the size limit,
    in-process with JUCE's codecs. The destination is replaced whole (temporary file and rename),
    and anything but a regular file is refused. */
class JuceImageConverter : public vesk::library::IImageConverter
{
public:
    bool convert (const std::filesystem::path& source, const std::filesystem::path& destination, int sizeLimit) override;
};
} // namespace vesk::refresh
