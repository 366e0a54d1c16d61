/*
 * Tests slugify and assetKey against tables of inputs and expected results. slugify lowercases
 * ASCII letters and keeps ASCII digits. It turns each run of other bytes, including every byte of
 * a non-ASCII character, into one hyphen and drops hyphens at either end. assetKey joins the
 * vendor and product slugs with two underscores, even when either slug is empty.
 */
#include "library/AssetKey.h"

#include <gtest/gtest.h>

#include <string>

using vesk::library::assetKey;
using vesk::library::slugify;

TEST (AssetKey, SlugsKeepLowerCaseAsciiLettersAndDigitsOnly)
{
    struct Case
    {
        const char* text;
        const char* slug;
    };
    // Each byte bordering 0-9, A-Z and a-z is included, so a range one byte too wide would show
    // up.
    const Case cases[] = {
        { "", "" },
        { "---", "" },
        { "A_B", "a-b" },
        { "Ab 12", "ab-12" },
        { "Big Synth X", "big-synth-x" },
        { " Foo!! Audio ", "foo-audio" },
        { "Bar--2 ", "bar-2" },
        // The bytes just outside each accepted range are separators.
        { "/09:", "09" },
        { "@AZ[", "az" },
        { "`az{", "az" },
        { "a\tb\nc\x7f" "d", "a-b-c-d" },
        // Every byte of a non-ASCII character is a separator: none at the start, one inside.
        { "\xc3\x96lfan", "lfan" },
        { "Ch\xc3\xb6ir", "ch-ir" },
        { "\xe2\x99\xab\xe2\x99\xab", "" },
        { "x\x80\xff" "y", "x-y" },
    };

    // The streamed text names the failing input in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (slugify (c.text), c.slug) << '"' << c.text << '"';
}

TEST (AssetKey, KeysJoinVendorAndProductSlugsWithTwoUnderscores)
{
    struct Case
    {
        const char* vendor;
        const char* product;
        const char* key;
    };
    // An empty vendor still yields the separator, so "" and Synth give __synth rather than synth.
    const Case cases[] = {
        { "Native Instruments", "Big Synth X", "native-instruments__big-synth-x" },
        { "a-b", "Cd", "a-b__cd" },
        { " Foo!! Audio ", "Bar--2 ", "foo-audio__bar-2" },
        { "", "Synth", "__synth" },
        { "", "", "__" },
        { "\xc3\x96lfan", "Ch\xc3\xb6ir", "lfan__ch-ir" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (assetKey (c.vendor, c.product), c.key) << c.vendor << " / " << c.product;
}
