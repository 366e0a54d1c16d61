#include "library/VendorName.h"

#include <algorithm>
#include <array>

namespace vesk::library
{
namespace
{
// Compared without their own trailing dots, since the name's trailing dots are gone before a word
// is taken: "b.v." matches the word "b.v".
const std::array<std::string, 15>& legalFormWords()
{
    static const std::array<std::string, 15> words = []
    {
        std::array<std::string, 15> list { "gmbh", "inc", "inc.", "ltd", "ltd.", "llc", "co", "co.", "corp",
                                           "corp.", "limited", "s.a.s.", "s.a.s", "b.v.", "software" };
        for (auto& word : list)
            while (! word.empty() && word.back() == '.')
                word.pop_back();
        return list;
    }();
    return words;
}

void trimTrailing (std::string& text)
{
    while (! text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == '.' || text.back() == '\t'))
        text.pop_back();
}

std::string asciiLowerCase (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return text;
}
} // namespace

std::string normalizeVendorName (const std::string& name)
{
    auto text = name;

    text.erase (0, std::min (text.find_first_not_of (" \t"), text.size()));
    trimTrailing (text);

    const auto& words = legalFormWords();

    // Only a space or a comma separates words: a tab inside the name is part of a word.
    while (! text.empty())
    {
        const auto separator = text.find_last_of (" ,");
        if (separator == std::string::npos)
            break;

        const auto word = asciiLowerCase (text.substr (separator + 1));
        if (std::find (words.begin(), words.end(), word) == words.end())
            break;

        text.erase (separator);
        trimTrailing (text);
    }

    return text;
}
} // namespace vesk::library
