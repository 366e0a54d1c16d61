#include "library/VendorName.h"

#include <gtest/gtest.h>

#include <string>

using vesk::library::normalizeVendorName;

TEST (VendorName, LegalFormWordsAreCutFromTheEnd)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "Acme Audio GmbH", "Acme Audio" },
        { "Acme Software, Inc.", "Acme" }, // dot, Inc, then the comma and Software
        { "Acme Co., Ltd.", "Acme" },
        { "Acme LLC", "Acme" },
        { "Acme Corp.", "Acme" },
        { "Acme Limited", "Acme" },
        { "ACME INC", "ACME" }, // compared in lower case, kept as written
        { "Acme,Inc", "Acme" },
        { "Acme , Inc", "Acme" },
        { "Acme B.V.", "Acme" },
        { "Acme S.A.S.", "Acme" },
        { "Acme S.A.S", "Acme" },
        { "  Acme  ", "Acme" },
        { "\t Acme Audio \t", "Acme Audio" },
        { "Acme Audio", "Acme Audio" }, // only listed words go
        { "Acme Incorporated", "Acme Incorporated" },
        { "Software", "Software" }, // one word is never shortened
        { "GmbH", "GmbH" },
        { "Co Inc", "Co" }, // the first word always stays
        { "Acme\tGmbH", "Acme\tGmbH" }, // a tab does not separate words
        { "Acme Audio\tGmbH", "Acme Audio\tGmbH" },
        { "Acme GmbH\t", "Acme" },
        { "", "" },
        { " \t ", "" },
        { ",.", "" },
        { "Acme Audio GmbH & Co", "Acme Audio GmbH &" },
        { "Caf\xc3\xa9 Ltd", "Caf\xc3\xa9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normalizeVendorName (c.name), c.expected) << '"' << c.name << '"';
}
