/*
 * Hashes a file's bytes block by block with the FNV-1a step and prints the 64-bit result as
 * fixed-width hex.
 */
#include "library/FileHash.h"

#include "core/FileIo.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace vesk::library
{
std::string hashFileContents (const std::filesystem::path& file)
{
    // Not the published FNV offset basis: stored source hashes were made from this value, so it stays.
    constexpr std::uint64_t startValue = 0x14650FB0739D0383ull;
    constexpr std::uint64_t prime = 0x100000001B3ull;

    if (! vesk::core::isRegularFile (file))
        return {};

    std::ifstream stream (file, std::ios::binary);
    if (! stream)
        return {};

    auto hash = startValue;
    std::array<char, 4096> block;

    // The last short read sets failbit, yet gcount still reports its bytes, so the tail is hashed
    // before the loop stops.
    while (stream)
    {
        stream.read (block.data(), static_cast<std::streamsize> (block.size()));
        const auto count = static_cast<std::size_t> (stream.gcount());

        for (std::size_t i = 0; i < count; ++i)
        {
            hash ^= static_cast<unsigned char> (block[i]);
            hash *= prime;
        }
    }

    // Only bad() marks a read error; eof and fail are the normal end of the file.
    if (stream.bad())
        return {};

    char digits[17];
    // Zero-padded to 16 digits, so 0xAB prints as 00000000000000ab.
    std::snprintf (digits, sizeof digits, "%016llx", static_cast<unsigned long long> (hash));
    return digits;
}
} // namespace vesk::library
