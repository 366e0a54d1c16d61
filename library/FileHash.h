#pragma once

#include <filesystem>
#include <string>

namespace vesk::library
{
/** The 64-bit FNV-1a hash of a file's bytes, from this library's own starting value, as 16
    lower-case hex digits; "" when the path is not a readable regular file. */
std::string hashFileContents (const std::filesystem::path& file);
} // namespace vesk::library
