/*
 * Checks SetupView, a settings screen with header, library, audio and MIDI cards. Each test drives
 * the view's setters and then reads back its public fields, child widgets and painted pixels. The
 * fixture builds the view at 1022 x 680 under the app's look-and-feel and records every callback
 * as a short string in events. take() drains those strings, so each check sees exactly what one
 * step raised. Layout is compared with fixed rectangles, and text is found by repainting into an
 * image and matching a PaintedText against it.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SetupView.h"
#include "tests/views/PaintedText.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using viewtest::showsText;

namespace
{
// Fill colour of the cards; showsText needs it as the backdrop to tell text pixels from the card.
const juce::Colour surface (Palette::surface);

// Non-ASCII test strings are written as UTF-8 byte escapes, so they go through fromUTF8 to compare
// equal with the view's juce::String values.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Expected status line whenever the library still needs its first refresh and its status is not
// "Failed".
const char* const notBuiltLine = "Library not built yet \xe2\x80\x94 run your first Refresh to scan plugins, presets, NKS + art.";

class SetupViewTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the GUI initialiser exists before lnf and view;
    // the default look-and-feel is installed after the view is constructed but before anything is
    // painted.
    SetupViewTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        // The size for which the layout test's rectangles hold; setBounds lays out the children.
        view.setBounds (0, 0, 1022, 680);
        view.setVisible (true);
        // Each handler appends a tagged line such as "input USB Mic" or "refresh assets", so a
        // check sees both which callback fired and in what order.
        view.onInputDeviceChosen = [this] (const juce::String& name) { events.push_back ("input " + name.toStdString()); };
        view.onOutputDeviceChosen = [this] (const juce::String& name) { events.push_back ("output " + name.toStdString()); };
        view.onRefresh = [this] (bool assetsOnly) { events.push_back (assetsOnly ? "refresh assets" : "refresh full"); };
        view.onCancel = [this] { events.push_back ("cancel"); };
    }
    // Resets the global default in the destructor body, which runs before lnf is destroyed, so
    // JUCE never holds a pointer to a dead look-and-feel.
    ~SetupViewTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Returns what was recorded and leaves the list empty, so the next take() sees only later
    // events.
    std::vector<std::string> take() { return std::exchange (events, {}); }
    // Clicks the child's centre through the view, so visibility, enabled state and hit-testing
    // apply as they would to a real tap.
    void tap (juce::Component& child) { viewtest::clickCentreOf (view, child); }

    // The library card's content box and the place of its status and log lines.
    juce::Rectangle<int> libraryContent() const { return view.libraryArea.reduced (16, 13); }
    // Library content starts at y 77 (64 + 13), so the status line covers y 114 to 130 and x 42 to
    // 980.
    juce::Rectangle<int> statusLine() const { return libraryContent().withTrimmedTop (37).withHeight (16); }
    // At y 170 (77 + 93), the progress bar's top row, which is why the log and the bar share a
    // place.
    juce::Rectangle<int> logLine() const { return libraryContent().withTrimmedTop (93).withHeight (16); }

    // Paints the whole view afresh on every call, so it reflects the latest state, and looks for
    // the text in the status line's box in the 11.5 font.
    bool showsStatusLine (const juce::String& text, juce::uint32 colour)
    {
        const auto image = viewtest::paintToImage (view);
        return showsText (image, surface, { text, statusLine(), appFont (11.5f), juce::Colour (colour) });
    }

    // Declared first so JUCE's GUI support exists before the look-and-feel and the view are built
    // and is torn down after them.
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    SetupView view;
    std::vector<std::string> events;
};
} // namespace

// An untouched view is idle: no progress and no status, both refresh buttons usable, Cancel and
// the bar hidden.
TEST_F (SetupViewTest, StartsIdleWithItsControlsAndTexts)
{
    EXPECT_EQ (view.fullRefreshButton.getButtonText(), "Full Refresh");
    EXPECT_EQ (view.assetsButton.getButtonText(), "Assets only");
    EXPECT_EQ (view.cancelButton.getButtonText(), "Cancel");
    EXPECT_EQ (view.inputBox.getTextWhenNothingSelected(), "Tap to choose an input");
    EXPECT_EQ (view.outputBox.getTextWhenNothingSelected(), "Tap to choose an output");
    EXPECT_EQ (view.channelNote, utf8 ("\xe2\x80\x94"));
    EXPECT_EQ (view.progress, 0.0);
    EXPECT_FALSE (view.busy);
    EXPECT_FALSE (view.needsFirstRefresh);
    EXPECT_TRUE (view.status.isEmpty());

    EXPECT_TRUE (view.inputBox.isVisible());
    EXPECT_TRUE (view.outputBox.isVisible());
    EXPECT_TRUE (view.fullRefreshButton.isVisible() && view.fullRefreshButton.isEnabled());
    EXPECT_TRUE (view.assetsButton.isVisible() && view.assetsButton.isEnabled());
    EXPECT_FALSE (view.cancelButton.isVisible());
    EXPECT_FALSE (view.progressBar.isVisible());

    // With an empty status the dimmed hint stands in for a status line.
    EXPECT_EQ (view.statusText(), "Run a Refresh after installing plugins or content.");
    EXPECT_TRUE (showsStatusLine ("Run a Refresh after installing plugins or content.", Palette::dimText));
}

TEST_F (SetupViewTest, LaysOutThreeCardsAndTheControlsInThem)
{
    // Cards keep a 26 px margin each side (1022 - 52 = 970); the header ends at 54, the library
    // runs 64 to 214, audio 226 to 364 and MIDI starts at 376, 10 or 12 px apart.
    EXPECT_EQ (view.headerArea, juce::Rectangle<int> (26, 22, 970, 32));
    EXPECT_EQ (view.libraryArea, juce::Rectangle<int> (26, 64, 970, 150));
    EXPECT_EQ (view.audioArea, juce::Rectangle<int> (26, 226, 970, 138));
    EXPECT_EQ (view.midiArea, juce::Rectangle<int> (26, 376, 970, 80));

    // Buttons sit in the library content at x 42, y 136 (77 + 59), 8 px apart: 42 + 150 + 8 = 200
    // and 200 + 120 + 8 = 328.
    EXPECT_EQ (view.fullRefreshButton.getBounds(), juce::Rectangle<int> (42, 136, 150, 28));
    EXPECT_EQ (view.assetsButton.getBounds(), juce::Rectangle<int> (200, 136, 120, 28));
    EXPECT_EQ (view.cancelButton.getBounds(), juce::Rectangle<int> (328, 136, 90, 28));
    EXPECT_EQ (view.progressBar.getBounds(), juce::Rectangle<int> (42, 170, 380, 18));
    // Both boxes are 340 wide at the audio content's left edge; the output box is 65 px below the
    // input box.
    EXPECT_EQ (view.inputBox.getBounds(), juce::Rectangle<int> (42, 257, 340, 26));
    EXPECT_EQ (view.outputBox.getBounds(), juce::Rectangle<int> (42, 322, 340, 26));

    // In a narrow window the buttons take what is left of the row, in order.
    view.setSize (300, 680);
    // At width 300 the content is 300 - 52 - 32 = 216 wide and ends at x 258: the full refresh
    // button keeps 150, assets gets 258 - 200 = 58, Cancel gets nothing, and the bar and input box
    // shrink to 216.
    EXPECT_EQ (view.fullRefreshButton.getBounds(), juce::Rectangle<int> (42, 136, 150, 28));
    EXPECT_EQ (view.assetsButton.getBounds(), juce::Rectangle<int> (200, 136, 58, 28));
    EXPECT_EQ (view.cancelButton.getWidth(), 0);
    EXPECT_EQ (view.progressBar.getWidth(), 216);
    EXPECT_EQ (view.inputBox.getWidth(), 216);
}

TEST_F (SetupViewTest, EachLibraryStateHasItsStatusLine)
{
    // One row per library state: the inputs to setLibraryState and the line, colour and
    // main-button text they must produce.
    struct Case
    {
        const char* status;
        bool needsFirstRefresh;
        const char* line;
        juce::uint32 colour;
        const char* button;
    };
    // Only cases that need a first refresh and have not failed get the accent-coloured invitation;
    // the others prefix the status with "Status: ", and an empty status falls back to the hint;
    // the button reads "Run First Refresh" whenever the library needs its first refresh.
    const Case cases[] = {
        { "Not built", true, notBuiltLine, Palette::accent, "Run First Refresh" },
        { "Refreshing", true, notBuiltLine, Palette::accent, "Run First Refresh" },
        { "Refreshing", false, "Status: Refreshing", Palette::dimText, "Full Refresh" },
        { "Ready", false, "Status: Ready", Palette::dimText, "Full Refresh" },
        { "Failed", false, "Status: Failed", Palette::dimText, "Full Refresh" },
        // A failed first refresh must say it failed rather than invite a first refresh again.
        { "Failed", true, "Status: Failed", Palette::dimText, "Run First Refresh" },
        { "", false, "Run a Refresh after installing plugins or content.", Palette::dimText, "Full Refresh" },
    };
    // One view serves every case, so each case also checks that setLibraryState fully replaces
    // what the case before it left.
    for (const auto& c : cases)
    {
        // Names the failing case in the gtest output.
        SCOPED_TRACE (std::string (c.status) + (c.needsFirstRefresh ? ", not built" : ""));
        view.setLibraryState ("/home/me/VeskLibrary", c.status, c.needsFirstRefresh);
        EXPECT_EQ (view.libraryPath, "/home/me/VeskLibrary");
        EXPECT_EQ (view.status, c.status);
        EXPECT_EQ (view.needsFirstRefresh, c.needsFirstRefresh);
        EXPECT_EQ (view.fullRefreshButton.getButtonText(), c.button);
        EXPECT_TRUE (showsStatusLine (utf8 (c.line), c.colour));
    }
}

TEST_F (SetupViewTest, TheLibraryCardShowsItsHeadingAndPath)
{
    // Heading, path and page title each have their own box, font and colour.
    view.setLibraryState ("/home/me/VeskLibrary", "Ready", false);
    const auto image = viewtest::paintToImage (view);
    const auto content = libraryContent();

    // The heading fills the top 15 px of the content; the path sits 18 px down in a 19 px box, in
    // the medium font.
    EXPECT_TRUE (showsText (image, surface, { "LIBRARY", content.withHeight (15), appFont (11.5f),
                                              juce::Colour (Palette::secondaryText) }));
    EXPECT_TRUE (showsText (image, surface, { "/home/me/VeskLibrary", content.withTrimmedTop (18).withHeight (19),
                                              appMediumFont (13.5f), juce::Colour (Palette::text) }));
    // The page title is drawn on the window background, not on a card, so that colour is its
    // backdrop.
    EXPECT_TRUE (showsText (image, juce::Colour (Palette::background),
                            { "Setup", view.headerArea, appMediumFont (20.0f), juce::Colour (Palette::text) }));
}

TEST_F (SetupViewTest, ProgressIsLimitedToZeroToOneAndBusyLocksTheRefreshButtons)
{
    // A finished refresh leaves a log behind first, so going busy is tested from a view that
    // already shows a log.
    view.finishRefresh ("an earlier log", true);

    struct Case
    {
        double given, shown;
    };
    // Out-of-range fractions clamp to the nearer end: 1.7 shows 1.0 and -0.2 shows 0.0, while 0.42
    // passes unchanged.
    for (const auto c : { Case { 1.7, 1.0 }, Case { -0.2, 0.0 }, Case { 0.42, 0.42 } })
    {
        view.showProgress (c.given, "Scanning presets");
        EXPECT_EQ (view.progress, c.shown) << c.given;
    }

    // showProgress alone is what makes the view busy.
    EXPECT_TRUE (view.busy);
    EXPECT_TRUE (view.progressBar.isVisible());
    EXPECT_TRUE (view.cancelButton.isVisible());
    EXPECT_FALSE (view.fullRefreshButton.isEnabled());
    EXPECT_FALSE (view.assetsButton.isEnabled());

    // While busy the refresh buttons do nothing and Cancel reports every tap.
    tap (view.fullRefreshButton);
    tap (view.assetsButton);
    tap (view.cancelButton);
    tap (view.cancelButton);
    EXPECT_EQ (take(), (std::vector<std::string> { "cancel", "cancel" }));
}

TEST_F (SetupViewTest, TheProgressMessageIsDrawnInTheInterfaceFont)
{
    // Renders the bar on its own, with and without a message, so the message is the only
    // difference.
    view.showProgress (0.5, "Scanning presets");
    const auto withText = viewtest::paintToImage (view.progressBar);

    view.showProgress (0.5, {});
    const auto plain = viewtest::paintToImage (view.progressBar);

    // The bar with the message is the bar without it, with the message over it in the interface font.
    juce::Image expected = plain.createCopy();
    {
        // Draws the message onto a copy of the plain bar the way the bar must: in a colour
        // contrasting its background and foreground, centred, in appFont at 60 % of the 18 px bar
        // height (10.8).
        juce::Graphics g (expected);
        const auto& bar = view.progressBar;
        g.setColour (juce::Colour::contrasting (bar.findColour (juce::ProgressBar::backgroundColourId),
                                                bar.findColour (juce::ProgressBar::foregroundColourId)));
        g.setFont (appFont (18.0f * 0.6f));
        g.drawText ("Scanning presets", bar.getLocalBounds(), juce::Justification::centred, true);
    }
    // Counts every differing pixel instead of stopping at the first, so a mismatch in font, colour
    // or placement all show as one count.
    int differences = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            differences += withText.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differences, 0);
}

TEST_F (SetupViewTest, FinishingLeavesBusyAndShowsTheLogOnOneLine)
{
    // The status starts as "Refreshing" to show that finishing replaces it.
    view.setLibraryState ("/lib", "Refreshing", false);
    view.showProgress (0.8, "Writing indexes");
    // A successful finish sets the status to "Ready"; a failed one sets "Failed".
    view.finishRefresh ("Scanned 12 plugins\nWrote index\n", true);

    EXPECT_FALSE (view.busy);
    EXPECT_EQ (view.progress, 0.0);
    EXPECT_EQ (view.status, "Ready");
    // Each newline becomes two spaces and the trailing newline is dropped, so the log fits on one
    // line.
    EXPECT_EQ (view.logText, "Scanned 12 plugins  Wrote index");
    EXPECT_FALSE (view.progressBar.isVisible());
    EXPECT_FALSE (view.cancelButton.isVisible());
    EXPECT_TRUE (view.fullRefreshButton.isEnabled());
    EXPECT_TRUE (view.assetsButton.isEnabled());

    // The log is drawn dimmed, in 11 px text, on the log line.
    auto image = viewtest::paintToImage (view);
    EXPECT_TRUE (showsText (image, surface, { "Scanned 12 plugins  Wrote index", logLine(), appFont (11.0f),
                                              juce::Colour (Palette::dimText) }));
    EXPECT_TRUE (showsStatusLine ("Status: Ready", Palette::dimText));

    // A failed finish leaves the view idle too, but replaces both the status and the log.
    view.finishRefresh ("Could not find the vesk-refresh tool next to the app.", false);
    EXPECT_EQ (view.status, "Failed");
    EXPECT_TRUE (showsStatusLine ("Status: Failed", Palette::dimText));
    image = viewtest::paintToImage (view);
    EXPECT_TRUE (showsText (image, surface, { "Could not find the vesk-refresh tool next to the app.", logLine(),
                                              appFont (11.0f), juce::Colour (Palette::dimText) }));

    // The log shares its place with the progress bar: a new refresh hides it until it finishes.
    const juce::String longLog = "Scanned 1200 plugins in /usr/lib/vst3 and 3400 presets\nWrote the browser and plugin indexes\n";
    // Part of the log line from 10 px right of the bar (422 + 10 = 432) to the content's right
    // edge, trimmed by 432 - 42 = 390 px; the bar never reaches it, so ink there while busy could
    // only be leftover log.
    const auto pastTheBar = logLine().withTrimmedLeft (view.progressBar.getRight() + 10 - logLine().getX());
    const viewtest::PaintedText logShown { "Scanned 1200 plugins in /usr/lib/vst3 and 3400 presets  Wrote the browser and plugin indexes",
                                           logLine(), appFont (11.0f), juce::Colour (Palette::dimText) };
    // A long log reaches well past the bar, so the area right of the bar has text to lose.
    view.finishRefresh (longLog, false);
    EXPECT_TRUE (showsText (viewtest::paintToImage (view), surface, logShown));

    // Going busy again must hide the log until the next finish, leaving that area plain surface.
    view.showProgress (0.0, "Starting refresh");
    EXPECT_TRUE (viewtest::showsNothing (viewtest::paintToImage (view), surface, pastTheBar));
    // Checked both ways: no ink at all there, and in particular not the log's text.
    EXPECT_FALSE (showsText (viewtest::paintToImage (view), surface, logShown, pastTheBar));
}

TEST_F (SetupViewTest, RefreshButtonsAskForAFullOrAnAssetsOnlyRefresh)
{
    // Not built: the main button invites a first refresh but still raises a full refresh.
    view.setLibraryState ("/lib", "Not built", true);
    EXPECT_EQ (view.fullRefreshButton.getButtonText(), "Run First Refresh");
    tap (view.fullRefreshButton);
    tap (view.assetsButton);
    EXPECT_EQ (take(), (std::vector<std::string> { "refresh full", "refresh assets" }));

    // With the handlers cleared, taps must be ignored rather than invoke an empty std::function.
    view.onRefresh = nullptr;
    view.onCancel = nullptr;
    tap (view.fullRefreshButton);
    // Makes Cancel visible so the tap can reach it.
    view.showProgress (0.1, "x");
    tap (view.cancelButton);
    EXPECT_TRUE (take().empty());
}

TEST_F (SetupViewTest, DeviceBoxesListTheDevicesAndSelectTheCurrentOnesSilently)
{
    // "Studio" is listed twice to check which duplicate gets selected.
    view.setAudioDevices ({ "Studio", "USB Mic", "Studio" }, "Studio", utf8 ("In 1/2 \xc2\xb7 In 3/4"),
                          { "Speakers", "Headphones" }, "Headphones");

    // Filling the lists and selecting the current devices must not notify, so no device callback
    // fires.
    EXPECT_TRUE (take().empty()) << "filling raises nothing";
    ASSERT_EQ (view.inputBox.getNumItems(), 3);
    EXPECT_EQ (view.inputBox.getItemText (1), "USB Mic");
    // Item IDs are one-based positions: the second item has ID 2, which leaves ID 0 for no
    // selection.
    EXPECT_EQ (view.inputBox.getItemId (1), 2);
    // When a name repeats, the later item wins: "Studio" is at IDs 1 and 3 and ID 3 is selected.
    EXPECT_EQ (view.inputBox.getSelectedId(), 3) << "the last of repeated names";
    EXPECT_EQ (view.outputBox.getSelectedId(), 2);
    EXPECT_TRUE (view.inputBox.isEnabled());
    EXPECT_TRUE (view.outputBox.isEnabled());
    // The channel note puts "Pairs: " before the given pair text.
    EXPECT_EQ (view.channelNote, utf8 ("Pairs: In 1/2 \xc2\xb7 In 3/4"));

    // A user's choice raises the chosen name; no selection raises nothing.
    view.inputBox.setSelectedId (2, juce::sendNotificationSync);
    view.outputBox.setSelectedId (1, juce::sendNotificationSync);
    view.inputBox.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (take(), (std::vector<std::string> { "input USB Mic", "output Speakers" }));

    // Refilling replaces the lists; a current name that is not listed selects nothing.
    view.setAudioDevices ({ "Studio" }, "Gone", {}, { "Speakers" }, "Speakers");
    EXPECT_EQ (view.inputBox.getNumItems(), 1);
    EXPECT_EQ (view.inputBox.getSelectedId(), 0);
    EXPECT_EQ (view.inputBox.getText(), "");
    EXPECT_EQ (view.inputBox.getTextWhenNothingSelected(), "Tap to choose an input");
    EXPECT_EQ (view.channelNote, utf8 ("This device has no stereo pairs \xe2\x80\x94 mono input only."));
    EXPECT_TRUE (take().empty());
}

TEST_F (SetupViewTest, MissingDevicesDisableTheirBoxesAndSaySo)
{
    // All lists empty: both boxes disabled, with placeholders saying nothing was found.
    view.setAudioDevices ({}, {}, {}, {}, {});

    EXPECT_FALSE (view.inputBox.isEnabled());
    EXPECT_FALSE (view.outputBox.isEnabled());
    EXPECT_EQ (view.inputBox.getTextWhenNothingSelected(), "No audio inputs found");
    EXPECT_EQ (view.outputBox.getTextWhenNothingSelected(), "No audio outputs found");
    EXPECT_EQ (view.channelNote, "Plug in an audio interface, then reopen Setup.");

    // Devices back: the boxes come back to life.
    view.setAudioDevices ({ "Studio" }, "Studio", "In 1/2", { "Speakers" }, "Speakers");
    EXPECT_TRUE (view.inputBox.isEnabled());
    EXPECT_EQ (view.inputBox.getTextWhenNothingSelected(), "Tap to choose an input");
    EXPECT_EQ (view.outputBox.getTextWhenNothingSelected(), "Tap to choose an output");
}

TEST_F (SetupViewTest, TheAudioAndMidiCardsCarryTheirTexts)
{
    // One input and one output, so the cards show the texts of an ordinary setup.
    view.setAudioDevices ({ "Studio" }, "Studio", "In 1/2", { "Speakers" }, "Speakers");
    const auto image = viewtest::paintToImage (view);

    // Same 16 x 13 inset as the library card; the heading, channel note and output label sit 0, 50
    // and 68 px below the content's top.
    const auto audio = view.audioArea.reduced (16, 13);
    const auto secondary = juce::Colour (Palette::secondaryText);
    const auto dim = juce::Colour (Palette::dimText);
    EXPECT_TRUE (showsText (image, surface, { "AUDIO INPUT", audio.withHeight (15), appFont (11.5f), secondary }));
    EXPECT_TRUE (showsText (image, surface, { "Pairs: In 1/2", audio.withTrimmedTop (50).withHeight (15), appFont (11.5f), dim }));
    EXPECT_TRUE (showsText (image, surface, { "OUTPUT", audio.withTrimmedTop (68).withHeight (15), appFont (11.5f), secondary }));

    // The MIDI card shows fixed texts only: a heading, a status in the medium font and a dimmed
    // note.
    const auto midi = view.midiArea.reduced (16, 13);
    EXPECT_TRUE (showsText (image, surface, { "MIDI", midi.withHeight (15), appFont (11.5f), secondary }));
    EXPECT_TRUE (showsText (image, surface, { "Listening on all inputs", midi.withTrimmedTop (18).withHeight (22),
                                              appMediumFont (14.0f), juce::Colour (Palette::text) }));
    EXPECT_TRUE (showsText (image, surface, { "Input routing and MIDI-learn are coming soon.", midi.withTrimmedTop (40),
                                              appFont (11.5f), dim }));
}

TEST_F (SetupViewTest, DeviceWarningsStandInRedBesideTheirBoxes)
{
    // The current output is empty: warnings are drawn whatever the selection is.
    view.setAudioDevices ({ "Studio" }, "Studio", "In 1/2", { "Speakers" }, {});
    const auto content = view.audioArea.reduced (16, 13);
    // From 14 px right of the box to the content's right edge, with the box's top and height; for
    // the 340 px boxes at x 42 that is x 396 to 980.
    const auto beside = [&] (const juce::ComboBox& box)
    {
        return juce::Rectangle<int> (box.getRight() + 14, box.getY(), content.getRight() - box.getRight() - 14, box.getHeight());
    };
    const auto red = juce::Colour (Palette::red);

    struct Case
    {
        const char* input;
        const char* output;
    };
    // Cases cover input only, output only, the same text twice in a row (a repeat must still
    // paint), both warnings and neither; an empty warning must paint nothing in its place.
    for (const auto& c : { Case { "Studio 1824 isn't available", "" },
                           Case { "", "Audio device stopped: the JACK server closed the connection" },
                           Case { "", "JACK is not answering. Save the set and restart Vesk Rack." },
                           Case { "", "JACK is not answering. Save the set and restart Vesk Rack." },
                           Case { "Studio 1824 isn't available", "No audio output" }, Case { "", "" } })
    {
        SCOPED_TRACE (std::string (c.input) + " | " + c.output);
        // Each call replaces both warnings, so text left from the previous case must be gone.
        view.setDeviceWarnings (c.input, c.output);
        const auto image = viewtest::paintToImage (view);
        EXPECT_TRUE (showsText (image, surface, { c.input, beside (view.inputBox), appFont (11.5f), red, juce::Justification::centredLeft }));
        EXPECT_TRUE (showsText (image, surface, { c.output, beside (view.outputBox), appFont (11.5f), red, juce::Justification::centredLeft }));
    }
}

TEST_F (SetupViewTest, SmallViewsNeverGetNegativeSizes)
{
    // Long path, busy progress and both warnings, so every drawn element is present while the view
    // shrinks.
    view.setLibraryState ("/a/very/long/library/path/that/does/not/fit", "Ready", false);
    view.showProgress (0.3, "Scanning");
    view.setDeviceWarnings ("Studio 1824 isn't available", "No audio output");

    // Sizes go down to zero, where margins and fixed heights are larger than the view.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (40, 40), juce::Point<int> (60, 200),
                       juce::Point<int> (200, 120), juce::Point<int> (400, 300) })
    {
        SCOPED_TRACE (size.toString());
        view.setSize (size.x, size.y);
        for (const auto& area : { view.headerArea, view.libraryArea, view.audioArea, view.midiArea })
        {
            EXPECT_GE (area.getWidth(), 0);
            EXPECT_GE (area.getHeight(), 0);
        }
        // Covers every child, hidden ones included.
        for (auto* child : view.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        // Painting must finish at each size; the image itself is not checked.
        viewtest::paintToImage (view);
    }
}
