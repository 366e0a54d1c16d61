#pragma once

#include <string>

namespace vesk::library
{
/** Lower-case ASCII letters and digits of `text`, every other run of bytes (non-ASCII included)
    turned into one "-", never leading or trailing. Independent of the locale. */
std::string slugify (const std::string& text);

/** The one identity of a plug-in across the library: slugify (vendor) + "__" + slugify (product). */
std::string assetKey (const std::string& vendor, const std::string& product);
} // namespace vesk::library
