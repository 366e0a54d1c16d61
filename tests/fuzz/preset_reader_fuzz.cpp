// Feeds arbitrary bytes to the preset text reader. It may refuse the input with an exception, but
// must never crash, hang or hit undefined behaviour; whatever it accepts must write and read back
// to the very same text.
#include "library/PresetFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    vesk::library::Preset preset;
    try
    {
        preset = vesk::library::presetFromJsonText (std::string (reinterpret_cast<const char*> (data), size));
    }
    catch (const std::exception&)
    {
        return 0;
    }

    // Parsed text is valid UTF-8 and every float is finite, so writing must succeed and be stable.
    const auto first = vesk::library::presetToJsonText (preset);
    const auto second = vesk::library::presetToJsonText (vesk::library::presetFromJsonText (first));
    if (first != second)
    {
        std::fprintf (stderr, "preset text changed on a second read and write\n%s\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
