/*
 * Picks the interface fonts once per run. If Avenir Next is installed, every font names that
 * family. Otherwise both weights come from Inter typefaces built from embedded font data, regular
 * and medium kept as separate typefaces so the weight survives.
 */
#include "app/vesk-rack-app/views/AppFont.h"

#include "VeskFonts.h"

namespace
{
const juce::String avenirFamily { "Avenir Next" };

struct AppFaces
{
    bool avenirInstalled = false;
    juce::Typeface::Ptr regular; // embedded Inter, only when Avenir Next is missing
    juce::Typeface::Ptr medium;
};

// Decided once: the installed families do not change while the program runs, and the embedded
// faces are parsed only when they are needed.
const AppFaces& appFaces()
{
    // The static local is initialised on the first call, once even across threads. When Avenir is
    // installed, both typeface pointers stay null and are never read.
    static const AppFaces faces = []
    {
        AppFaces f;
        f.avenirInstalled = juce::Font::findAllTypefaceNames().contains (avenirFamily);

        if (! f.avenirInstalled)
        {
            f.regular = juce::Typeface::createSystemTypefaceFor (VeskFonts::InterRegular_otf,
                                                                 (size_t) VeskFonts::InterRegular_otfSize);
            f.medium = juce::Typeface::createSystemTypefaceFor (VeskFonts::InterMedium_otf,
                                                                (size_t) VeskFonts::InterMedium_otfSize);
        }

        return f;
    }();

    return faces;
}
} // namespace

juce::Font appFont (float height)
{
    const auto& faces = appFaces();

    if (faces.avenirInstalled)
        return juce::Font (avenirFamily, height, juce::Font::plain);

    // The typeface itself carries the weight, so no style name is set here.
    return juce::Font (faces.regular).withHeight (height);
}

juce::Font appMediumFont (float height)
{
    const auto& faces = appFaces();

    if (faces.avenirInstalled)
        return juce::Font (avenirFamily, height, juce::Font::plain).withTypefaceStyle ("Medium");

    return juce::Font (faces.medium).withHeight (height);
}

int appTextWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidth (text);
}

bool appFontIsInstalledAvenir()
{
    return appFaces().avenirInstalled;
}
