// Feeds arbitrary bytes to the template text reader. It may refuse the input with an exception,
// but must never crash, hang or hit undefined behaviour; whatever it accepts must write and read
// back to the very same text.
#include "library/TemplateFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    vesk::library::Template templ;
    try
    {
        templ = vesk::library::templateFromJsonText (std::string (reinterpret_cast<const char*> (data), size));
    }
    catch (const std::exception&)
    {
        return 0;
    }

    const auto first = vesk::library::templateToJsonText (templ);
    const auto second = vesk::library::templateToJsonText (vesk::library::templateFromJsonText (first));
    if (first != second)
    {
        std::fprintf (stderr, "template text changed on a second read and write\n%s\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
