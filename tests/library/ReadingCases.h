#pragma once

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

/** The text with every line ending turned into CR LF, as a file saved in text mode on Windows has them. */
inline std::string withCrLf (std::string text)
{
    for (std::size_t i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 2))
        text.replace (i, 1, "\r\n");
    return text;
}

/** Each case's text either fails to read with exactly its error, or reads and passes its check
    when the error is empty. Cases need `text`, `error` and `check (record)`. */
template <typename Cases, typename Read>
void expectReadingCases (const Cases& cases, Read read)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        if (*c.error != '\0')
        {
            EXPECT_EQ (errorOf ([&] { read (c.text); }), c.error);
            continue;
        }
        decltype (read (c.text)) record;
        ASSERT_NO_THROW (record = read (c.text));
        c.check (record);
    }
}
