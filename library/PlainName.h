#pragma once

#include <string>

namespace vesk::library
{
/** True when `name` names one entry directly inside a folder: not empty, not "." or "..", and
    without "/", "\" or NUL. Ids and references read from library files are joined into file names
    only when they pass, so no file text can point outside its folder. */
bool isPlainName (const std::string& name);

/** True for an asset manifest reference that can become an artwork path under the library root:
    "plugins/" followed by one plain name. */
bool isPluginArtworkRef (const std::string& ref);
} // namespace vesk::library
