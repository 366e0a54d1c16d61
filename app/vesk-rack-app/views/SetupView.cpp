/*
 * Lays out and paints the Setup screen as three stacked cards (library, audio, MIDI) and forwards
 * the controls' events to the owner's callbacks. The owner pushes state in through
 * setAudioDevices, setDeviceWarnings, setLibraryState, showProgress and finishRefresh. The
 * library-related calls end in updateRefreshButton, which sets button and progress-bar state and
 * then lays out and repaints. resized computes the card areas that the paint helpers read and
 * places the controls at offsets the painted labels line up with, so changing one set of numbers
 * needs the matching change in the other.
 */
#include "app/vesk-rack-app/views/SetupView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>

namespace
{
const juce::String emDash() { return juce::String::fromUTF8 ("\xe2\x80\x94"); }
const juce::String monoOnlyNote() { return "This device has no stereo pairs " + emDash() + " mono input only."; }
const juce::String notBuiltLine()
{
    return "Library not built yet " + emDash() + " run your first Refresh to scan plugins, presets, NKS + art.";
}

// Shared by finishRefresh and paintLibraryCard: the card compares status against this exact string
// to tell that a first refresh failed.
const juce::String failedStatus { "Failed" };
constexpr int kWarningGap = 14; // between a device box and the warning beside it

// Every slice takes at most what is left of the area, never less than nothing.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, area.getHeight()));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (std::clamp (width, 0, area.getWidth()));
}

// The strip `height` high that starts `offset` below the area's top, inside the area.
juce::Rectangle<int> stripAt (juce::Rectangle<int> area, int offset, int height)
{
    // Example: offset 50 and height 15 give the rows 50 to 65 below the top, cut short or empty if
    // the area ends sooner.
    takeTop (area, offset);
    return takeTop (area, height);
}

juce::Rectangle<int> cardContent (juce::Rectangle<int> card)
{
    // Inset by 16 at the sides and 13 at top and bottom. Both resized and the paint code use it,
    // so they agree on where a card's content starts.
    return card.reduced (16, 13);
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto r = area.toFloat();
    g.setColour (juce::Colour (Palette::surface));
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (juce::Colour (Palette::hairline));
    // The outline is moved in half a pixel and shrunk by one, so its 1-pixel stroke falls on whole
    // pixels inside the fill; the max keeps a tiny card from getting a negative size.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                            std::max (0.0f, r.getHeight() - 1.0f), 12.0f, 1.0f);
}

void paintLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::uint32 colour,
                const juce::Font& font)
{
    g.setColour (juce::Colour (colour));
    g.setFont (font);
    // Top-left aligned and shrunk to fit rather than wrapped, so each call draws a single line.
    g.drawText (text, area, juce::Justification::topLeft, true);
}

// A card that only informs: a heading in capitals, one line, and a dim note below it.
void paintInfoCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& heading, const juce::String& line,
                    const juce::String& note)
{
    paintCard (g, card);
    auto content = cardContent (card);
    paintLine (g, heading.toUpperCase(), takeTop (content, 15), Palette::secondaryText, appFont (11.5f));
    takeTop (content, 3);
    paintLine (g, line, takeTop (content, 22), Palette::text, appMediumFont (14.0f));
    // The note takes all that remains of the content, not a fixed strip.
    paintLine (g, note, content, Palette::dimText, appFont (11.5f));
}

void fillDeviceBox (juce::ComboBox& box, const juce::StringArray& names, const juce::String& current)
{
    // Cleared and refilled without notification, so filling never runs onChange or reports a
    // choice to the owner.
    box.clear (juce::dontSendNotification);

    int currentId = 0;
    for (int i = 0; i < names.size(); ++i)
    {
        // Item ids start at 1 because a combo box treats id 0 as nothing selected; if names holds
        // the same name twice, the later one becomes current.
        box.addItem (names[i], i + 1);
        if (names[i] == current)
            currentId = i + 1;
    }

    // When current is not among names, nothing is selected and the box shows its text for no
    // selection.
    if (currentId > 0)
        box.setSelectedId (currentId, juce::dontSendNotification);
}

void raiseChosen (const std::function<void (const juce::String&)>& callback, const juce::ComboBox& box)
{
    // Reports the shown text only when an item is selected, so a cleared or empty box raises
    // nothing.
    if (callback && box.getSelectedId() > 0)
        callback (box.getText());
}
} // namespace

SetupView::SetupView()
{
    // Placeholder note until setAudioDevices sets a real one.
    channelNote = emDash();

    inputBox.setTextWhenNothingSelected ("Tap to choose an input");
    // onChange runs for choices the user makes; fillDeviceBox fills without notification, so
    // refills do not arrive here.
    inputBox.onChange = [this] { raiseChosen (onInputDeviceChosen, inputBox); };
    addAndMakeVisible (inputBox);

    outputBox.setTextWhenNothingSelected ("Tap to choose an output");
    outputBox.onChange = [this] { raiseChosen (onOutputDeviceChosen, outputBox); };
    addAndMakeVisible (outputBox);

    // The two refresh buttons share onRefresh, passing false for a full refresh and true for
    // assets only.
    fullRefreshButton.onClick = [this]
    {
        if (onRefresh)
            onRefresh (false);
    };
    assetsButton.onClick = [this]
    {
        if (onRefresh)
            onRefresh (true);
    };
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (fullRefreshButton);
    addAndMakeVisible (assetsButton);
    addAndMakeVisible (cancelButton);
    // Added hidden; updateRefreshButton shows it only while busy.
    addChildComponent (progressBar);

    // Applies the initial idle state: progress bar and cancel hidden, both refresh buttons
    // enabled.
    updateRefreshButton();
}

SetupView::~SetupView() = default;

void SetupView::setAudioDevices (const juce::StringArray& inputs, const juce::String& inputName, const juce::String& channels,
                                 const juce::StringArray& outputs, const juce::String& outputName)
{
    fillDeviceBox (inputBox, inputs, inputName);
    fillDeviceBox (outputBox, outputs, outputName);

    inputBox.setTextWhenNothingSelected (inputs.isEmpty() ? "No audio inputs found" : "Tap to choose an input");
    inputBox.setEnabled (! inputs.isEmpty());
    outputBox.setTextWhenNothingSelected (outputs.isEmpty() ? "No audio outputs found" : "Tap to choose an output");
    outputBox.setEnabled (! outputs.isEmpty());

    // Three cases for the note under the input box: no inputs at all, inputs with stereo pairs
    // listed in channels, or inputs with channels empty, which is shown as mono only.
    if (inputs.isEmpty())
        channelNote = "Plug in an audio interface, then reopen Setup.";
    else if (channels.isNotEmpty())
        channelNote = "Pairs: " + channels;
    else
        channelNote = monoOnlyNote();

    repaint();
}

void SetupView::setDeviceWarnings (const juce::String& newInputWarning, const juce::String& newOutputWarning)
{
    // Unchanged warnings skip the repaint.
    if (newInputWarning == inputWarning && newOutputWarning == outputWarning)
        return;
    inputWarning = newInputWarning;
    outputWarning = newOutputWarning;
    repaint();
}

void SetupView::setLibraryState (const juce::String& newLibraryPath, const juce::String& newStatus, bool newNeedsFirstRefresh)
{
    libraryPath = newLibraryPath;
    status = newStatus;
    needsFirstRefresh = newNeedsFirstRefresh;
    // There is no repaint here directly; updateRefreshButton lays out and repaints, which also
    // redraws the path and status.
    updateRefreshButton();
}

void SetupView::showProgress (double fraction, const juce::String& message)
{
    busy = true;
    // Clamped into 0..1, so 1.4 becomes 1.0; the bar reads progress through the reference it was
    // built with.
    progress = juce::jlimit (0.0, 1.0, fraction);
    progressBar.setTextToDisplay (message);
    updateRefreshButton();
}

void SetupView::finishRefresh (const juce::String& log, bool ok)
{
    busy = false;
    progress = 0.0;
    // Newlines become two spaces and the ends are trimmed, so a two-line log ending in a newline
    // shows as one line with its parts two spaces apart.
    logText = log.replace ("\n", "  ").trim();
    status = ok ? juce::String ("Ready") : failedStatus;
    updateRefreshButton();
}

void SetupView::updateRefreshButton()
{
    progressBar.setVisible (busy);
    cancelButton.setVisible (busy);
    // Both refresh buttons stay disabled while busy, so no second refresh can start before
    // finishRefresh.
    fullRefreshButton.setEnabled (! busy);
    assetsButton.setEnabled (! busy);
    fullRefreshButton.setButtonText (needsFirstRefresh ? "Run First Refresh" : "Full Refresh");
    resized();
    repaint();
}

juce::String SetupView::statusText() const
{
    // With no status word yet, the line asks for a refresh instead.
    return status.isNotEmpty() ? "Status: " + status : juce::String ("Run a Refresh after installing plugins or content.");
}

void SetupView::resized()
{
    const auto r = getLocalBounds();
    // A column inset 26 at the sides and 22 at top and bottom. The cards stack in it as 32 header,
    // 10 gap, 150 library, 12 gap, 138 audio, 12 gap and 80 MIDI, each cut short by takeTop once
    // the column runs out.
    auto column = juce::Rectangle<int> (r.getX() + 26, r.getY() + 22, std::max (0, r.getWidth() - 52),
                                        std::max (0, r.getHeight() - 44));

    headerArea = takeTop (column, 32);
    takeTop (column, 10);
    libraryArea = takeTop (column, 150);
    takeTop (column, 12);
    audioArea = takeTop (column, 138);
    takeTop (column, 12);
    midiArea = takeTop (column, 80);

    auto library = cardContent (libraryArea);
    const auto lw = library.getWidth();
    // Skips the 53 pixels that paintLibraryCard fills with its label (15), gap (3), path (19) and
    // status line (16).
    takeTop (library, 53);
    auto buttonRow = takeTop (library, 34);
    // The buttons are 28 high below a 6-pixel gap and sit left to right at 150, 120 and 90 wide
    // with 8 between them, each narrower if the row is.
    takeTop (buttonRow, 6);
    fullRefreshButton.setBounds (takeLeft (buttonRow, 150));
    takeLeft (buttonRow, 8);
    assetsButton.setBounds (takeLeft (buttonRow, 120));
    takeLeft (buttonRow, 8);
    cancelButton.setBounds (takeLeft (buttonRow, 90));
    takeTop (library, 6);
    // The progress bar sits 93 pixels into the content, where paintLibraryCard draws the log line
    // when not busy, so the two take turns at that spot.
    progressBar.setBounds (takeTop (library, 18).withWidth (std::min (380, lw)));

    auto audio = cardContent (audioArea);
    // Both boxes are at most 340 wide, which leaves the rest of the card's width for the warnings
    // painted beside them.
    const auto boxWidth = std::min (340, audio.getWidth());
    takeTop (audio, 18);
    inputBox.setBounds (takeTop (audio, 26).withWidth (boxWidth));
    // The input box spans 18 to 44 and the output box 83 to 109. The gap between them holds the
    // channel note at 50 and the OUTPUT label at 68, painted by paintAudioCard.
    takeTop (audio, 39);
    outputBox.setBounds (takeTop (audio, 26).withWidth (boxWidth));
}

void SetupView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
    paintLine (g, "Setup", headerArea, Palette::text, appMediumFont (20.0f));

    paintLibraryCard (g);
    paintAudioCard (g);
    // The MIDI card is fixed text with no controls.
    paintInfoCard (g, midiArea, "MIDI", "Listening on all inputs", "Input routing and MIDI-learn are coming soon.");
}

void SetupView::paintLibraryCard (juce::Graphics& g) const
{
    paintCard (g, libraryArea);
    auto content = cardContent (libraryArea);

    paintLine (g, "LIBRARY", takeTop (content, 15), Palette::secondaryText, appFont (11.5f));
    takeTop (content, 3);
    paintLine (g, libraryPath, takeTop (content, 19), Palette::text, appMediumFont (13.5f));

    // A failed first refresh says so: the invitation to build would hide that the attempt failed.
    const auto statusLine = takeTop (content, 16);
    if (needsFirstRefresh && status != failedStatus)
        paintLine (g, notBuiltLine(), statusLine, Palette::accent, appFont (11.5f));
    else
        paintLine (g, statusText(), statusLine, Palette::dimText, appFont (11.5f));

    // The log is hidden while busy because the progress bar takes the same strip.
    if (! busy && logText.isNotEmpty())
    {
        takeTop (content, 40);
        paintLine (g, logText, takeTop (content, 16), Palette::dimText, appFont (11.0f));
    }
}

void SetupView::paintAudioCard (juce::Graphics& g) const
{
    paintCard (g, audioArea);
    const auto content = cardContent (audioArea);

    // stripAt measures each label from the card's top instead of slicing in turn, so these offsets
    // must match the box positions set in resized.
    paintLine (g, "AUDIO INPUT", stripAt (content, 0, 15), Palette::secondaryText, appFont (11.5f));
    paintLine (g, channelNote, stripAt (content, 50, 15), Palette::dimText, appFont (11.5f));
    paintLine (g, "OUTPUT", stripAt (content, 68, 15), Palette::secondaryText, appFont (11.5f));

    paintWarningBeside (g, inputBox, inputWarning);
    paintWarningBeside (g, outputBox, outputWarning);
}

void SetupView::paintWarningBeside (juce::Graphics& g, const juce::ComboBox& box, const juce::String& warning) const
{
    if (warning.isEmpty())
        return;
    // The warning starts 14 pixels right of the box, is as tall as the box and runs to the card
    // content's right edge; a box reaching that edge leaves width 0, so nothing shows.
    const auto content = cardContent (audioArea);
    const auto left = box.getRight() + kWarningGap;
    const juce::Rectangle<int> area (left, box.getY(), std::max (0, content.getRight() - left), box.getHeight());
    g.setColour (juce::Colour (Palette::red));
    g.setFont (appFont (11.5f));
    g.drawText (warning, area, juce::Justification::centredLeft, true);
}
