#include "library/PlainName.h"

namespace vesk::library
{
bool isPlainName (const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;

    // A backslash is an ordinary character on Linux, but a separator where library files may
    // also be read, so it is refused everywhere.
    return name.find_first_of (std::string ("/\\\0", 3)) == std::string::npos;
}

bool isPluginArtworkRef (const std::string& ref)
{
    static const std::string folder = "plugins/";
    return ref.compare (0, folder.size(), folder) == 0 && isPlainName (ref.substr (folder.size()));
}
} // namespace vesk::library
