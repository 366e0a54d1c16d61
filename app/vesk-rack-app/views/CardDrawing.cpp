/*
 * Paints the parts of a card. The frame splits a cell into art and text boxes, and its artBox
 * out-parameter is the box paintCardArt fills. The art is either a cached image read from inside
 * the library root or a placeholder tinted by hashing a key. splitDotList breaks a joined string
 * into its pieces.
 */
#include "app/vesk-rack-app/views/CardDrawing.h"

#include "app/vesk-rack-app/views/Palette.h"

#include <cmath>
#include <cstdint>

void paintCardFrame (juce::Graphics& g, juce::Rectangle<int> cell, bool selected,
                     juce::Rectangle<int>& artBox, juce::Rectangle<int>& textBox)
{
    const auto card = cell.reduced (6).toFloat();
    g.setColour (juce::Colour (Palette::surface));
    g.fillRoundedRectangle (card, 12.0f);

    auto inner = cell.reduced (8);
    // The art takes 60% of the inner height, rounded. A 200-high cell gives inner 184 and art 110
    // (184 × 0.6 = 110.4), leaving 74 for the text box, which its 5-pixel vertical inset cuts to
    // 64.
    const auto artHeight = juce::jmin (inner.getHeight(), (int) std::round (inner.getHeight() * 0.6));
    artBox = inner.removeFromTop (artHeight);
    textBox = inner.reduced (8, 5);

    if (selected)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.drawRoundedRectangle (card, 12.0f, 2.0f);
    }
}

juce::Image loadCardImage (const juce::File& libraryRoot, const std::string& imageRef)
{
    if (imageRef.empty())
        return {};

    // The reference comes from an index file: it may only name a file inside the library, never
    // an absolute path or a climb out through "..".
    const auto file = libraryRoot.getChildFile (juce::String::fromUTF8 (imageRef.c_str()));
    if (! file.isAChildOf (libraryRoot))
        return {};

    return juce::ImageCache::getFromFile (file);
}

void paintCardArt (juce::Graphics& g, juce::Rectangle<int> artBox, const juce::Image& image,
                   const std::string& name, const std::string& colourKey)
{
    if (image.isValid())
    {
        g.drawImageWithin (image, artBox.getX(), artBox.getY(), artBox.getWidth(), artBox.getHeight(),
                           juce::RectanglePlacement::centred, false);
        return;
    }

    g.setColour (colourForName (colourKey));
    g.fillRect (artBox);

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    const auto text = name.empty() ? juce::String::fromUTF8 ("\xe2\x80\x94") // em dash
                                   : juce::String::fromUTF8 (name.c_str());
    g.drawText (text, artBox, juce::Justification::centred, true);
}

juce::Colour colourForName (const std::string& text)
{
    std::uint32_t h = 0x811c9dc5u;
    // Each byte is cast to uint8 before the XOR, so bytes above 127 are not sign-extended into the
    // upper bits where char is signed.
    for (const auto c : text)
    {
        h ^= static_cast<std::uint8_t> (c);
        h *= 0x01000193u;
    }

    // Only the hue varies between texts, chosen from 360 steps and scaled to JUCE's 0–1 range. For
    // example, h % 360 = 90 gives hue 0.25, always at saturation 0.45 and brightness 0.34.
    const auto hue = (float) (h % 360u) / 360.0f;
    return juce::Colour (hue, 0.45f, 0.34f, 1.0f);
}

std::vector<std::string> splitDotList (const std::string& text)
{
    static const std::string separator = " \xc2\xb7 ";

    std::vector<std::string> pieces;
    std::string::size_type start = 0;

    for (;;)
    {
        const auto found = text.find (separator, start);
        // For the last piece found is npos, so substr takes the rest of the text. Empty pieces are
        // dropped: a leading or trailing separator, or two separators in a row, add nothing. Empty
        // text gives an empty vector.
        const auto piece = text.substr (start, found == std::string::npos ? std::string::npos : found - start);
        if (! piece.empty())
            pieces.push_back (piece);

        if (found == std::string::npos)
            break;

        start = found + separator.size();
    }

    return pieces;
}
