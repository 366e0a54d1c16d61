#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Checks that a view painted a given text, in a given font, colour and place: the same text is
// painted the way a view paints it over the same background into a second image, and the two
// must agree pixel for pixel inside the compared area. A wrong word, a fallback font, another
// weight or size, another colour or a shifted box all change those pixels.

namespace viewtest
{
struct PaintedText
{
    juce::String text;
    juce::Rectangle<int> box;              // the box handed to drawText
    juce::Font font;
    juce::Colour colour;
    juce::Justification justification = juce::Justification::topLeft;
    bool ellipsis = true;
};

/** The number of pixels inside `area` where `image` differs from the text painted over `under`. */
inline int pixelsUnlike (const juce::Image& image, juce::Colour under, const PaintedText& expected,
                         juce::Rectangle<int> area)
{
    juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (reference);
        g.fillAll (under);
        g.setColour (expected.colour);
        g.setFont (expected.font);
        g.drawText (expected.text, expected.box, expected.justification, expected.ellipsis);
    }

    int differences = 0;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (image.getPixelAt (x, y) != reference.getPixelAt (x, y))
                ++differences;
    return differences;
}

/** True when `area` of the image (the text's box unless given) shows exactly the expected text
    over a plain `under`. */
inline bool showsText (const juce::Image& image, juce::Colour under, const PaintedText& expected,
                       juce::Rectangle<int> area = {})
{
    return pixelsUnlike (image, under, expected, area.isEmpty() ? expected.box : area) == 0;
}

/** The colour a view gets where it fills `over` on top of `under`, as the renderer blends it. */
inline juce::Colour paintedOver (juce::Colour under, juce::Colour over)
{
    juce::Image pixel (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (pixel);
    g.fillAll (under);
    g.fillAll (over);
    return pixel.getPixelAt (0, 0);
}

/** How far a pixel lies along the blend from `under` to `ink` (0 none, 1 full ink), or -1 when
    it is not on that blend at all (another colour). */
inline float inkCoverage (juce::Colour pixel, juce::Colour under, juce::Colour ink)
{
    const float d[] = { (float) ink.getRed() - under.getRed(), (float) ink.getGreen() - under.getGreen(),
                        (float) ink.getBlue() - under.getBlue() };
    const float p[] = { (float) pixel.getRed() - under.getRed(), (float) pixel.getGreen() - under.getGreen(),
                        (float) pixel.getBlue() - under.getBlue() };
    const auto length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length2 <= 0.0f)
        return -1.0f;

    const auto a = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length2;
    for (int c = 0; c < 3; ++c)
        if (std::abs (p[c] - a * d[c]) > 6.0f)
            return -1.0f;
    return a;
}

/** True when nothing but the plain `under` shows inside the area. */
inline bool showsNothing (const juce::Image& image, juce::Colour under, juce::Rectangle<int> area)
{
    return showsText (image, under, { {}, area, juce::Font(), juce::Colours::transparentBlack }, area);
}
} // namespace viewtest
