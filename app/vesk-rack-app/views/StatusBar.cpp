#include "app/vesk-rack-app/views/StatusBar.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <cmath>

StatusBar::StatusBar()
{
    startTimer (500);
}

StatusBar::~StatusBar()
{
    // The sources belong to the engine; no poll may reach them while the strip is torn down.
    stopTimer();
}

void StatusBar::setTitle (const juce::String& text)
{
    if (text == title)
        return;

    title = text;
    repaint();
}

void StatusBar::timerCallback()
{
    auto changed = false;

    if (cpuUsage)
    {
        // A device that reports no load (NaN or infinity) leaves the last figure standing; the
        // figure is limited before rounding so a wild value cannot overflow the conversion.
        const auto load = cpuUsage();
        if (std::isfinite (load))
        {
            const auto p = (int) std::round (juce::jlimit (0.0, 100.0, load * 100.0)); // halves away from zero
            if (p != cpuPercent)
            {
                cpuPercent = p;
                changed = true;
            }
        }
    }

    if (midiActive)
    {
        const auto m = midiActive();
        if (m != midiLit)
        {
            midiLit = m;
            changed = true;
        }
    }

    if (tempo)
    {
        const auto t = tempo();
        if (std::isfinite (t) && std::abs (t - bpm) > 0.05)
        {
            bpm = t;
            changed = true;
        }
    }

    if (audioStatus)
    {
        const auto text = audioStatus();
        if (text != audioText)
        {
            audioText = text;
            changed = true;
        }
    }

    if (changed)
        repaint();
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto right = x + w;

    const auto font = appFont (14.5f);
    const auto tempoText = juce::String::fromUTF8 ("INT   \xc2\xb7   ") + juce::String (bpm, 1);
    const auto cpuText = "CPU " + juce::String (cpuPercent) + "%";
    const juce::String midiText ("MIDI");

    const auto w1 = appTextWidth (font, tempoText);
    const auto w2 = appTextWidth (font, cpuText);
    const auto w3 = appTextWidth (font, midiText);

    // Silence the player should know about ends 22 px before the tempo and cuts the title short.
    auto titleWidth = juce::jmax (0, w - 8);
    if (audioText.isNotEmpty())
    {
        const auto audioRight = right - w3 - w2 - w1 - 66 - 22;
        const auto audioLeft = juce::jmax (x, audioRight - appTextWidth (font, audioText));
        g.setColour (juce::Colour (Palette::red));
        g.setFont (font);
        g.drawText (audioText, audioLeft, y, juce::jmax (0, audioRight - audioLeft), h, juce::Justification::centredLeft, true);
        titleWidth = juce::jmin (titleWidth, juce::jmax (0, audioLeft - 16 - x));
    }

    g.setColour (juce::Colour (Palette::text));
    g.setFont (appMediumFont (19.0f));
    g.drawText (title, x, y, titleWidth, h, juce::Justification::centredLeft, true);

    g.setFont (font);
    g.setColour (juce::Colour (Palette::secondaryText));
    g.drawText (tempoText, right - w3 - w2 - w1 - 66, y, w1, h, juce::Justification::centredLeft, true);
    g.drawText (cpuText, right - w3 - w2 - 44, y, w2, h, juce::Justification::centredLeft, true);

    const auto midiColour = juce::Colour (midiLit ? Palette::accent : Palette::dimText);
    g.setColour (midiColour);

    // A strip lower than 4 px keeps an empty ring rather than a negative one.
    const auto d = juce::jmax (0.0f, (float) juce::jmin (h, 16) - 4.0f);
    const auto r = d / 2.0f;
    const auto cx = (float) (right - w3 - 14);
    const auto cy = (float) y + (float) h / 2.0f;
    g.drawEllipse (cx - r, cy - r, d, d, 1.4f);

    for (const auto angle : { 3.61f, 4.24f, 4.712f, 5.18f, 5.81f })
    {
        const juce::Point<float> pin (cx + std::cos (angle) * 0.58f * r, cy + std::sin (angle) * 0.58f * r);
        g.fillEllipse (juce::Rectangle<float> (2.1f, 2.1f).withCentre (pin));
    }

    g.drawText (midiText, right - w3, y, w3, h, juce::Justification::centredLeft, true);
}
