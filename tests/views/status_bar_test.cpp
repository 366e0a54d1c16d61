/*
 * Checks StatusBar, a strip with a set title, an optional red notice and an optional red audio
 * status, plus a right-hand group of tempo, CPU figure, socket ring and MIDI label. A 500 ms timer
 * polls the optional cpuUsage, tempo, midiActive and audioStatus callbacks. timerCallback stores
 * what changed and repaints only when a shown value differs, which pollRepaints counts. Tests call
 * timerCallback directly instead of waiting for the timer. The helpers rebuild the group's boxes
 * from the same text widths and gaps, so painted pixels are looked for in the right place.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/StatusBar.h"
#include "tests/views/PaintedText.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using viewtest::near;

namespace
{
class StatusBarTest : public ::testing::Test
{
protected:
    StatusBarTest()
    {
        // The 700 x 34 strip the pixel checks assume.
        bar.setBounds (0, 0, 700, 34);
        bar.setVisible (true);
    }

    // One poll, counting the repaints it asks for.
    int pollRepaints()
    {
        // Counts repaints caused by this one poll; the count is read before the cached image is
        // cleared.
        auto& counter = viewtest::countRepaints (bar);
        bar.timerCallback();
        const auto count = counter.count;
        // Clears the bar's cached component image before returning, as every counting check does
        // when it is done.
        bar.setCachedComponentImage (nullptr);
        return count;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    StatusBar bar;
};

// The right-hand group's boxes, as the strip lays them out.
struct GroupBoxes
{
    // The group's boxes, from left to right.
    juce::Rectangle<int> tempo, cpu, socket, midi;
};

GroupBoxes groupBoxes (const StatusBar& bar)
{
    // Same font and texts as the strip draws, so the widths match.
    const auto font = appFont (14.5f);
    const auto w1 = appTextWidth (font, juce::String::fromUTF8 ("INT   \xc2\xb7   ") + juce::String (bar.bpm, 1));
    const auto w2 = appTextWidth (font, "CPU " + juce::String (bar.cpuPercent) + "%");
    const auto w3 = appTextWidth (font, "MIDI");
    const auto r = bar.getWidth();
    const auto h = bar.getHeight();
    // Built from the right edge: MIDI takes the last w3 px, the 20 px socket ends 4 px before it,
    // the CPU figure ends 20 px before the socket and the tempo 22 px before the CPU; e.g. the CPU
    // box starts at r - w3 - 24 - 20 - w2 = r - w3 - w2 - 44.
    return { { r - w3 - w2 - w1 - 66, 0, w1, h }, { r - w3 - w2 - 44, 0, w2, h },
             { r - w3 - 24, 0, 20, h }, { r - w3, 0, w3, h } };
}

// The most opaque pixel in an area painted over transparency carries the drawn colour.
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // A default colour is fully transparent, so any drawn pixel beats it; on ties the first pixel
    // found is kept.
    juce::Colour best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Horizontal extent of painted pixels in an area.
int inkWidth (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts with an empty span, so an area with no ink gives right - left + 1 = -width, which
    // jmax turns into 0.
    auto left = area.getRight(), right = area.getX() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                left = juce::jmin (left, x), right = juce::jmax (right, x);
    return juce::jmax (0, right - left + 1);
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    // Pixels are compared over a's size only; the bounds check then rejects images of different
    // size.
    return a.getBounds() == b.getBounds();
}
} // namespace

TEST_F (StatusBarTest, StartsAt120WithNoLoadAndPollsTwiceASecond)
{
    // Initial state: 120 bpm, 0 % CPU, MIDI unlit, timer running every 500 ms.
    EXPECT_EQ (bar.bpm, 120.0);
    EXPECT_EQ (bar.cpuPercent, 0);
    EXPECT_FALSE (bar.midiLit);
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), 500);

    // Without sources a poll changes and repaints nothing.
    EXPECT_EQ (pollRepaints(), 0);
    EXPECT_EQ (bar.bpm, 120.0);
}

TEST_F (StatusBarTest, CpuFigureRoundsHalvesAwayFromZeroWithinZeroToHundred)
{
    // Non-finite loads must leave the figure as it was.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double load;
        int shown;
    };
    // Each case follows the previous one, so a load that cannot be shown keeps the last figure.
    const Case cases[] = {
        { 0.994, 99 }, { 0.995, 100 }, { 1.7, 100 }, { -0.2, 0 },
        { 0.125, 13 }, // 12.5: away from zero, where juce::roundToInt would give 12
        { 0.025, 3 },  // 2.5
        { nan, 3 },    { inf, 3 }, { -inf, 3 },
        { 1.0e300, 100 },
    };

    // The callback reads load by reference, so each case only sets load before polling.
    double load = 0.0;
    bar.cpuUsage = [&] { return load; };
    // Load times 100, rounded, then clamped: 0.994 gives 99.4 and shows 99, 0.995 gives 99.5 and
    // rounds up to 100, 1.7 gives 170 and clamps to 100, -0.2 clamps to 0.
    for (const auto& c : cases)
    {
        load = c.load;
        bar.timerCallback();
        EXPECT_EQ (bar.cpuPercent, c.shown) << "load " << c.load;
    }
}

TEST_F (StatusBarTest, RepaintsOnlyWhenAShownValueChanges)
{
    // All three sources are set, so the first poll changes only the CPU figure, from 0 to 50.
    double load = 0.5, bpm = 120.0;
    bool midi = false;
    bar.cpuUsage = [&] { return load; };
    bar.tempo = [&] { return bpm; };
    bar.midiActive = [&] { return midi; };

    EXPECT_EQ (pollRepaints(), 1); // 0 % -> 50 %
    EXPECT_EQ (pollRepaints(), 0); // same values twice: nothing

    load = 0.503; // still 50 %
    EXPECT_EQ (pollRepaints(), 0);
    load = 0.51;
    EXPECT_EQ (pollRepaints(), 1);

    bpm = 120.04; // within 0.05: neither stored nor shown
    EXPECT_EQ (pollRepaints(), 0);
    EXPECT_EQ (bar.bpm, 120.0);
    bpm = 120.06;
    EXPECT_EQ (pollRepaints(), 1);
    EXPECT_EQ (bar.bpm, 120.06);

    // A NaN tempo is ignored: 120.06 stays stored and nothing repaints.
    bpm = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (pollRepaints(), 0);
    EXPECT_EQ (bar.bpm, 120.06);

    // MIDI activity repaints on every change of state, in either direction.
    midi = true;
    EXPECT_EQ (pollRepaints(), 1);
    EXPECT_TRUE (bar.midiLit);
    EXPECT_EQ (pollRepaints(), 0);
    midi = false;
    EXPECT_EQ (pollRepaints(), 1);
    EXPECT_FALSE (bar.midiLit);
}

TEST_F (StatusBarTest, TitleRepaintsOnlyWhenItChanges)
{
    // Counts repaints from setTitle alone; setting the same title twice repaints once.
    auto& counter = viewtest::countRepaints (bar);
    bar.setTitle ("Untitled set");
    bar.setTitle ("Untitled set");
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (bar.title, "Untitled set");
    // A non-ASCII title counts as a change like any other.
    bar.setTitle (juce::String::fromUTF8 ("B\xc3\xbchne"));
    EXPECT_EQ (counter.count, 2);
    bar.setCachedComponentImage (nullptr);
}

TEST_F (StatusBarTest, TempoIsShownWithOneDecimal)
{
    // A reference strip with bpm set directly, bypassing the poll and its 0.05 threshold.
    auto reference = [] (double bpm)
    {
        StatusBar other;
        other.setBounds (0, 0, 700, 34);
        other.bpm = bpm;
        return viewtest::paintToImage (other);
    };

    // 120.06 is more than 0.05 from 120, so it is stored as is, but it is drawn as 120.1; the
    // strip must match the 120.1 reference and differ from the 120.0 one.
    bar.tempo = [] { return 120.06; };
    bar.timerCallback();
    const auto shown = viewtest::paintToImage (bar);

    EXPECT_TRUE (sameImage (shown, reference (120.1)));
    EXPECT_FALSE (sameImage (shown, reference (120.0)));
    // One decimal keeps a trailing zero: 120 is drawn as "120.0".
    EXPECT_EQ (juce::String (120.0, 1), "120.0");
}

TEST_F (StatusBarTest, MidiIndicatorLightsInTheAccent)
{
    // Lit, the MIDI label and socket ring take the accent; unlit, both are dim. The tempo and CPU
    // text stay secondary either way.
    for (const auto lit : { false, true })
    {
        bar.midiLit = lit;
        const auto image = viewtest::paintToImage (bar);
        const auto boxes = groupBoxes (bar);
        const auto expected = juce::Colour (lit ? Palette::accent : Palette::dimText);

        // Alpha is forced to 1 before comparing, so only the colour of the strongest pixel counts;
        // the tolerance is 8.
        EXPECT_TRUE (near (strongestInk (image, boxes.midi).withAlpha (1.0f), expected, 8)) << lit;
        EXPECT_TRUE (near (strongestInk (image, boxes.socket).withAlpha (1.0f), expected, 8)) << lit;
        EXPECT_TRUE (near (strongestInk (image, boxes.cpu).withAlpha (1.0f), juce::Colour (Palette::secondaryText), 8));
        EXPECT_TRUE (near (strongestInk (image, boxes.tempo).withAlpha (1.0f), juce::Colour (Palette::secondaryText), 8));
    }
}

TEST_F (StatusBarTest, SocketRingScalesWithTheStripHeight)
{
    struct Case
    {
        int height;
        int minWidth, maxWidth; // ring diameter d plus the 1.4 px line, anti-aliased
    };
    // The ring's ink is 13 to 15 px wide at height 34 and 7 to 9 px at height 10.
    for (const auto c : { Case { 34, 13, 15 }, Case { 10, 7, 9 } })
    {
        bar.setSize (700, c.height);
        const auto image = viewtest::paintToImage (bar);
        // isPositiveAndNotGreaterThan (ink - min, max - min) holds exactly when min <= ink <= max;
        // e.g. ink 14 at height 34 gives 1, within 0 to 2.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (inkWidth (image, groupBoxes (bar).socket) - c.minWidth,
                                                        c.maxWidth - c.minWidth))
            << "height " << c.height << " ink " << inkWidth (image, groupBoxes (bar).socket);
    }

    // Lower than the ring's margin: nothing negative, nothing thrown.
    bar.setSize (700, 3);
    // The image is not checked; painting at height 3 only has to finish.
    viewtest::paintToImage (bar);
}

TEST_F (StatusBarTest, EmptyTitleLeavesTheLeftClear)
{
    auto image = viewtest::paintToImage (bar);
    // No title: nothing at all is drawn in the left 200 px.
    EXPECT_EQ (inkWidth (image, { 0, 0, 200, 34 }), 0);

    bar.setTitle ("My Set");
    image = viewtest::paintToImage (bar);
    // A title is drawn in the main text colour.
    EXPECT_TRUE (near (strongestInk (image, { 0, 0, 200, 34 }).withAlpha (1.0f), juce::Colour (Palette::text), 8));
}

TEST_F (StatusBarTest, SilenceIsPolledAndShownInRedBeforeTheTempo)
{
    juce::String status;
    // The audio status comes from a polled callback like the other sources; an empty string means
    // nothing to report.
    bar.audioStatus = [&] { return status; };
    EXPECT_EQ (pollRepaints(), 0) << "nothing in the way: nothing to show";
    // The strip with no status, kept to compare with once the status clears.
    const auto quiet = viewtest::paintToImage (bar);

    const auto font = appFont (14.5f);
    for (const auto* text : { "Audio device stopped: the JACK server closed the connection",
                              "JACK is not answering. Save the set and restart Vesk Rack.", "No audio output" })
    {
        status = text;
        // A new status text repaints once and is stored in audioText; polling the same text again
        // repaints nothing.
        EXPECT_EQ (pollRepaints(), 1) << text;
        EXPECT_EQ (bar.audioText, status);
        EXPECT_EQ (pollRepaints(), 0);

        // The status ends 22 px left of the tempo box and is exactly as wide as its text, so it is
        // right-aligned against that gap.
        const auto right = groupBoxes (bar).tempo.getX() - 22;
        const auto width = appTextWidth (font, status);
        const viewtest::PaintedText expected { status, { right - width, 0, width, 34 }, font, juce::Colour (Palette::red),
                                               juce::Justification::centredLeft };
        // The strip paints over transparency, and the search area covers everything left of the
        // tempo box, so any other ink there fails the check.
        EXPECT_TRUE (viewtest::showsText (viewtest::paintToImage (bar), juce::Colours::transparentBlack, expected,
                                          { 0, 0, right + 22, 34 }))
            << text << ": and nothing else left of the tempo";
    }

    // A long title gives way: it ends 16 px before the status.
    bar.setTitle ("A set whose name is far too long to share the strip with a status text of any length at all");
    bar.setCachedComponentImage (nullptr);
    const auto statusLeft = groupBoxes (bar).tempo.getX() - 22 - appTextWidth (font, status);
    const auto image = viewtest::paintToImage (bar);
    // Both sides of the rule: an empty 16 px band just before the status, and title ink to its
    // left.
    EXPECT_EQ (inkWidth (image, { statusLeft - 16, 0, 16, 34 }), 0);
    EXPECT_GT (inkWidth (image, { 0, 0, statusLeft - 16, 34 }), 0);
    bar.setTitle ({});
    bar.setCachedComponentImage (nullptr);

    // Clearing the status repaints once and restores the strip pixel for pixel.
    status = {};
    EXPECT_EQ (pollRepaints(), 1);
    EXPECT_TRUE (sameImage (viewtest::paintToImage (bar), quiet)) << "the sound is back: the strip as before";
}

TEST_F (StatusBarTest, ANoticeFollowsTheTitleInRedAndStopsShortOfTheTempo)
{
    bar.setTitle ("Gig");
    // Counts the notice calls only: an identical second notice repaints nothing.
    auto& counter = viewtest::countRepaints (bar);
    bar.setNotice ("Couldn't save the set: Permission denied: /sets/Gig.veskrack/plugin-states, and so on at length");
    bar.setNotice ("Couldn't save the set: Permission denied: /sets/Gig.veskrack/plugin-states, and so on at length");
    EXPECT_EQ (counter.count, 1);
    bar.setCachedComponentImage (nullptr);

    const auto image = viewtest::paintToImage (bar);
    const auto boxes = groupBoxes (bar);
    // The notice starts 22 px after the title, whose width is measured in the 19 px medium font,
    // and ends 22 px before the tempo box.
    const auto left = appTextWidth (appMediumFont (19.0f), "Gig") + 22;
    const juce::Rectangle<int> noticeBox (left, 0, boxes.tempo.getX() - 22 - left, 34);

    // The search area reaches the tempo box's left edge, so any notice ink in the 22 px gap fails
    // the check.
    EXPECT_TRUE (viewtest::showsText (image, juce::Colours::transparentBlack,
                                      { bar.notice, noticeBox, appFont (14.5f), juce::Colour (Palette::red),
                                        juce::Justification::centredLeft },
                                      noticeBox.withRight (boxes.tempo.getX())));
    EXPECT_TRUE (near (strongestInk (image, boxes.tempo).withAlpha (1.0f), juce::Colour (Palette::secondaryText), 8))
        << "the tempo is not drawn over";

    // With the audio status in red before the tempo, the notice stops 22 px short of that instead.
    bar.audioStatus = [] { return juce::String ("No audio output"); };
    // One poll stores the status, which moves the notice's right edge.
    bar.timerCallback();
    // The status starts at the tempo box's x - 22 - its width, and the notice box now ends 22 px
    // before that.
    const auto audioLeft = boxes.tempo.getX() - 22 - appTextWidth (appFont (14.5f), "No audio output");
    const juce::Rectangle<int> shorterBox (left, 0, audioLeft - 22 - left, 34);
    EXPECT_TRUE (viewtest::showsText (viewtest::paintToImage (bar), juce::Colours::transparentBlack,
                                      { bar.notice, shorterBox, appFont (14.5f), juce::Colour (Palette::red),
                                        juce::Justification::centredLeft },
                                      shorterBox.withRight (audioLeft)));
    // Clears both the source and the stored text, so the rest runs without a status.
    bar.audioStatus = nullptr;
    bar.audioText = {};

    bar.setNotice ({});
    // Checked from 40 px in, beyond where the short title "Gig" is drawn.
    EXPECT_EQ (inkWidth (viewtest::paintToImage (bar), noticeBox.withTrimmedLeft (40)), 0) << "an empty notice shows nothing";
}
