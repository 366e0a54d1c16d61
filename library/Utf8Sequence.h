#pragma once

#include <cstddef>

namespace vesk::library
{
/** The length (2 to 4) of the well-formed UTF-8 sequence that begins with `text[0]`, a byte of
    0x80 or above, looking at no more than `available` bytes: 0 when the bytes cannot be UTF-8
    (overlong forms, surrogates and code points past U+10FFFF included) and -1 when they are right
    so far but the sequence runs on past `available`. These are the rules nlohmann::json checks
    text by, both when it parses and when it dumps. */
inline int utf8SequenceLength (const unsigned char* text, std::size_t available)
{
    const auto lead = text[0];
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
    {
        continuations = 1;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        continuations = 2;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // shorter forms of U+0000..U+07FF
        high = lead == 0xed ? 0x9f : 0xbf; // the surrogates U+D800..U+DFFF
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        continuations = 3;
        low = lead == 0xf0 ? 0x90 : 0x80;  // shorter forms of U+0000..U+FFFF
        high = lead == 0xf4 ? 0x8f : 0xbf; // past U+10FFFF
    }
    else
    {
        return 0;
    }

    for (int i = 1; i <= continuations; ++i)
    {
        if (static_cast<std::size_t> (i) >= available)
            return -1;
        if (text[i] < low || text[i] > high)
            return 0;
        low = 0x80;
        high = 0xbf;
    }
    return continuations + 1;
}
} // namespace vesk::library
