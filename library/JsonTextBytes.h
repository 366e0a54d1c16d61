#pragma once

// The byte rules of JSON text as nlohmann::json reads and writes it, shared by the streaming reader
// and writer. Runs of ordinary bytes, where the time of reading and writing large files goes, are
// measured sixteen at a time where the processor allows.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::library
{
/** Printable ASCII but the quote and the backslash: bytes a string holds, and the dump writes, as
    they stand. */
inline bool isPlainStringByte (unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

#if defined(__SSE2__)
/** High bits for the bytes of `bytes` that are not plain: as signed bytes, both control
    characters and bytes from 0x80 on are below 0x20. */
inline unsigned notPlainMask (__m128i bytes)
{
    const auto marked = _mm_or_si128 (_mm_cmplt_epi8 (bytes, _mm_set1_epi8 (0x20)),
                                      _mm_or_si128 (_mm_cmpeq_epi8 (bytes, _mm_set1_epi8 ('"')),
                                                    _mm_cmpeq_epi8 (bytes, _mm_set1_epi8 ('\\'))));
    return static_cast<unsigned> (_mm_movemask_epi8 (marked));
}
#endif

/** How many bytes at the start of `text` (of `size`) are plain string bytes. */
inline std::size_t plainStringRun (const char* text, std::size_t size)
{
#if defined(__SSE2__)
    std::size_t run = 0;
    for (; size - run >= 16; run += 16)
        if (const auto mask = notPlainMask (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + run))); mask != 0)
            return run + static_cast<std::size_t> (__builtin_ctz (mask));

    // The rest, fewer than sixteen bytes, read as two overlapping halves straight from the text.
    const auto* rest = text + run;
    const auto restSize = size - run;
    if (restSize >= 8)
    {
        const auto mask = notPlainMask (_mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rest)),
                                                            _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rest + restSize - 8))));
        if ((mask & 0xffu) != 0)
            return run + static_cast<std::size_t> (__builtin_ctz (mask & 0xffu));
        if ((mask >> 8) != 0)
            return run + restSize - 8 + static_cast<std::size_t> (__builtin_ctz (mask >> 8));
        return size;
    }
    if (restSize >= 4)
    {
        std::int32_t first;
        std::int32_t last;
        std::memcpy (&first, rest, 4);
        std::memcpy (&last, rest + restSize - 4, 4);
        const auto mask = notPlainMask (_mm_unpacklo_epi32 (_mm_cvtsi32_si128 (first), _mm_cvtsi32_si128 (last)));
        if ((mask & 0xfu) != 0)
            return run + static_cast<std::size_t> (__builtin_ctz (mask & 0xfu));
        if ((mask & 0xf0u) != 0)
            return run + restSize - 4 + static_cast<std::size_t> (__builtin_ctz (mask >> 4));
        return size;
    }
    while (run < size && isPlainStringByte (static_cast<unsigned char> (text[run])))
        ++run;
    return run;
#else
    std::size_t run = 0;
    while (run < size && isPlainStringByte (static_cast<unsigned char> (text[run])))
        ++run;
    return run;
#endif
}

/** How many bytes at the start of `text` (of `size`) are spaces: indentation. */
inline std::size_t spaceRun (const char* text, std::size_t size)
{
    std::size_t run = 0;
#if defined(__SSE2__)
    const auto space = _mm_set1_epi8 (' ');
    for (; size - run >= 16; run += 16)
    {
        const auto bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + run));
        if (const auto others = ~_mm_movemask_epi8 (_mm_cmpeq_epi8 (bytes, space)) & 0xffff; others != 0)
            return run + static_cast<std::size_t> (__builtin_ctz (static_cast<unsigned> (others)));
    }
#endif
    while (run < size && text[run] == ' ')
        ++run;
    return run;
}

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
