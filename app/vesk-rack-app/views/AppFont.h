#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface typeface, "Avenir Next", in its two weights. Where that family is not installed
    the fonts come from Inter, embedded in the program, never from JUCE's fallback (which would
    draw another sans and drop the weight). Every custom-painted text and every text width that
    lays out a screen uses these fonts. */
juce::Font appFont (float height);

/** The same family with the typeface style "Medium". */
juce::Font appMediumFont (float height);

/** Width in whole pixels of one line of text in the font, as the layouts measure it. */
int appTextWidth (const juce::Font& font, const juce::String& text);

/** True when the machine has "Avenir Next" and the fonts above use it. */
bool appFontIsInstalledAvenir();
