#include "library/AssetKey.h"

namespace vesk::library
{
std::string slugify (const std::string& text)
{
    std::string slug;
    slug.reserve (text.size());

    for (const char c : text)
    {
        // Tested on the unsigned byte by hand: the C library's classification depends on the locale
        // and is undefined for the negative chars of non-ASCII UTF-8.
        const auto byte = static_cast<unsigned char> (c);

        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z'))
            slug += static_cast<char> (byte);
        else if (byte >= 'A' && byte <= 'Z')
            slug += static_cast<char> (byte - 'A' + 'a');
        else if (! slug.empty() && slug.back() != '-')
            slug += '-';
    }

    while (! slug.empty() && slug.back() == '-')
        slug.pop_back();

    return slug;
}

std::string assetKey (const std::string& vendor, const std::string& product)
{
    return slugify (vendor) + "__" + slugify (product);
}
} // namespace vesk::library
