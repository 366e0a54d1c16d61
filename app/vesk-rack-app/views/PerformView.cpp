/*
 * Shows the performance screen: a status bar, a grid of track cards, and a panel for the selected
 * track with its badge, title, mute and solo buttons, editor button, chain strip, and voice and FX
 * knob pages. The constructor routes every child's events to the view's public callbacks, and an
 * unset callback is skipped. refresh rewrites all of this from a Rack, the selected track and the
 * parameters it is given, then lays out again. resized carves regions from the top down and keeps
 * the panel and badge rectangles for paint.
 */
#include "app/vesk-rack-app/views/PerformView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SlotBadge.h"

#include <algorithm>
#include <cstdint>

namespace
{
const juce::String noSourceHint()  { return juce::String::fromUTF8 ("No source \xe2\x80\x94 tap + source to add one"); }
const juce::String noEffectHint()  { return juce::String::fromUTF8 ("No effect \xe2\x80\x94 tap + FX to add one"); }
const juce::String liveInputHint() { return juce::String::fromUTF8 ("Live input \xe2\x80\x94 no source macros yet"); }
// Texts for the empty halves; refresh switches voiceEmpty between the no-source and live-input
// hints.
const juce::String fxHeaderPrefix() { return juce::String::fromUTF8 ("FX   \xc2\xb7   "); }

// This matches one row of ParameterPage's eight columns; refresh cuts longer parameter lists to
// this many.
constexpr std::size_t maxKnobsPerPage = 8;

// A fixed-size box centred in a column; a negative difference lets the box overhang both sides.
juce::Rectangle<int> centredIn (juce::Rectangle<int> column, int width, int height, int top)
{
    // The box is centred across the column only, and its top is given. A 42 pixel box in a 46
    // pixel column starts 2 pixels in; a negative difference makes it start before the column.
    return { column.getX() + (column.getWidth() - width) / 2, top, width, height };
}

void raise (const std::function<void()>& callback)
{
    if (callback)
        callback();
}
} // namespace

PerformView::PerformView()
{
    addAndMakeVisible (statusBar);

    titleLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::text));
    titleLabel.setFont (appMediumFont (15.0f));
    addAndMakeVisible (titleLabel);

    openEditorButton.onClick = [this] { raise (onOpenEditor); };
    openEditorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::secondaryText));
    // Added hidden; refresh shows it only when the slot has an instance.
    addChildComponent (openEditorButton);

    muteButton.onClick = [this] { raise (onToggleMute); };
    soloButton.onClick = [this] { raise (onToggleSolo); };
    for (auto* button : { &muteButton, &soloButton })
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::secondaryText));
        addAndMakeVisible (button);
    }

    for (auto* header : { &voiceHeader, &fxHeader })
    {
        header->setFont (appFont (11.0f));
        header->setColour (juce::Label::textColourId, juce::Colour (Palette::secondaryText));
        addAndMakeVisible (header);
    }

    voiceEmpty.setText (noSourceHint(), juce::dontSendNotification);
    fxEmpty.setText (noEffectHint(), juce::dontSendNotification);
    for (auto* hint : { &voiceEmpty, &fxEmpty })
    {
        hint->setJustificationType (juce::Justification::centred);
        hint->setColour (juce::Label::textColourId, juce::Colour (Palette::dimText));
        hint->setFont (appFont (12.5f));
        // Both hints start hidden; refresh shows whichever half has no knob page.
        addChildComponent (hint);
    }

    chain.onSelectSource = [this] { raise (onSelectSource); };
    chain.onAddSource = [this] { raise (onAddSource); };
    // onSelectFx takes an index, so it is forwarded by its own lambda instead of raise.
    chain.onSelectFx = [this] (int fxIndex)
    {
        if (onSelectFx)
            onSelectFx (fxIndex);
    };
    chain.onAddFx = [this] { raise (onAddFx); };
    chain.onToggleBypass = [this] { raise (onToggleBypass); };
    chain.onMoveLeft = [this] { raise (onMoveFxLeft); };
    chain.onMoveRight = [this] { raise (onMoveFxRight); };
    chain.onRemoveFx = [this] { raise (onRemoveFx); };
    chain.onRemoveSource = [this] { raise (onRemoveSource); };
    addAndMakeVisible (chain);

    voicePage.onParameterChanged = [this] (const std::string& paramId, float value)
    {
        if (onVoiceParameter)
            onVoiceParameter (paramId, value);
    };
    fxPage.onParameterChanged = [this] (const std::string& paramId, float value)
    {
        if (onFxParameter)
            onFxParameter (paramId, value);
    };
    addAndMakeVisible (voicePage);
    addAndMakeVisible (fxPage);

    // One card per track. Each card captures its index, so a tap reports which track it was.
    for (int i = 0; i < vesk::core::kTrackCount; ++i)
    {
        auto* card = cards.add (new TrackCard());
        card->onTap = [this, i]
        {
            if (onSelectTrack)
                onSelectTrack (i);
        };
        addAndMakeVisible (card);
    }
}

PerformView::~PerformView() = default;

// The status bar keeps these providers and calls them itself; the view only hands them over.
void PerformView::setStatusSources (std::function<double()> cpuUsage, std::function<bool()> midiActive,
                                    std::function<double()> tempo)
{
    statusBar.cpuUsage = std::move (cpuUsage);
    statusBar.midiActive = std::move (midiActive);
    statusBar.tempo = std::move (tempo);
}

void PerformView::setAudioStatusSource (std::function<juce::String()> audioStatus)
{
    statusBar.audioStatus = std::move (audioStatus);
}

void PerformView::refresh (const vesk::core::Rack& rack, int selectedTrack, const juce::String& setName,
                           const juce::String& slotTitle, bool fxSelected, bool slotHasInstance, bool hasVoice,
                           std::vector<vesk::core::ParameterDescriptor> voiceParams,
                           const std::map<std::string, float>& voiceValues,
                           std::vector<vesk::core::ParameterDescriptor> fxParams,
                           const std::map<std::string, float>& fxValues, const juce::String& fxName, bool hasFx)
{
    statusBar.setTitle (setName);

    // Bit i of each mask stands for track i, and the masks are 16 bits wide.
    std::uint16_t muteMask = 0;
    std::uint16_t soloMask = 0;
    for (int i = 0; i < vesk::core::kTrackCount; ++i)
    {
        const auto& track = rack.track (i);
        if (track.muted)
            muteMask |= (std::uint16_t) (1u << i);
        if (track.soloed)
            soloMask |= (std::uint16_t) (1u << i);
    }

    for (int i = 0; i < vesk::core::kTrackCount; ++i)
    {
        const auto& track = rack.track (i);
        const bool muted = (muteMask >> i) & 1u;
        const bool soloed = (soloMask >> i) & 1u;

        // With any solo, only soloed tracks that are not also muted are heard.
        const bool silenced = soloMask != 0 ? ! (soloed && ! muted) : muted;

        juce::String name, subtitle;
        // A track with no voice gets empty texts and 0 in setState's fourth argument.
        if (track.voice.has_value())
        {
            name = juce::String::fromUTF8 (track.voice->name.c_str());
            subtitle = juce::String::fromUTF8 (track.voice->preset_name.c_str());
        }

        cards[i]->setState (i, name, subtitle, track.voice.has_value() ? 1 : 0, i == selectedTrack, muted, soloed,
                            silenced);
    }

    // selectedTrack is used without a check, so it must be an index that rack.track accepts.
    const auto& t = rack.track (selectedTrack);

    // Muted shows in red and soloed in the accent colour; repaint makes the colour change visible.
    muteButton.setColour (juce::TextButton::textColourOffId,
                          juce::Colour (t.muted ? Palette::red : Palette::secondaryText));
    soloButton.setColour (juce::TextButton::textColourOffId,
                          juce::Colour (t.soloed ? Palette::accent : Palette::secondaryText));
    muteButton.repaint();
    soloButton.repaint();

    chain.set (t);

    titleLabel.setText (slotTitle, juce::dontSendNotification);
    badgeLetter = slotBadgeLetter (slotTitle, slotHasInstance);
    // The editor button's visibility is set before resized runs at the end, because resized gives
    // the button space only when it is visible.
    openEditorButton.setVisible (slotHasInstance);

    voiceHeader.setText ("VOICE", juce::dontSendNotification);
    // Whichever half is selected has its header drawn in the accent colour.
    voiceHeader.setColour (juce::Label::textColourId, juce::Colour (fxSelected ? Palette::secondaryText : Palette::accent));
    // With an effect, the header adds fxName after the prefix; without one, it reads just "FX".
    fxHeader.setText (hasFx ? fxHeaderPrefix() + fxName : juce::String ("FX"), juce::dontSendNotification);
    fxHeader.setColour (juce::Label::textColourId, juce::Colour (fxSelected ? Palette::accent : Palette::secondaryText));

    // A live-input voice hides the voice page even when hasVoice is true, and the hint explains
    // why.
    const bool liveInput = t.voice.has_value() && t.voice->target_type == vesk::core::TargetType::AudioInput;
    const bool showVoice = hasVoice && ! liveInput;
    voicePage.setVisible (showVoice);
    voiceEmpty.setVisible (! showVoice);
    voiceEmpty.setText (liveInput ? liveInputHint() : noSourceHint(), juce::dontSendNotification);

    if (showVoice)
    {
        // The lists are taken by value, so cutting them to eight leaves the caller's lists
        // untouched.
        if (voiceParams.size() > maxKnobsPerPage)
            voiceParams.resize (maxKnobsPerPage);
        // The empty title makes the page reserve no title strip.
        voicePage.setParameters ({}, std::move (voiceParams), voiceValues);
    }

    // Without an effect, the FX page is hidden and fxParams is left unused.
    fxPage.setVisible (hasFx);
    fxEmpty.setVisible (! hasFx);

    if (hasFx)
    {
        if (fxParams.size() > maxKnobsPerPage)
            fxParams.resize (maxKnobsPerPage);
        fxPage.setParameters ({}, std::move (fxParams), fxValues);
    }

    // The title's width and the editor button's presence both feed the layout, so a refresh must
    // lay out again.
    resized();
    repaint();
}

void PerformView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));

    // The panel is drawn only once resized has given it a size. The outline is inset by half a
    // pixel so the one-pixel line falls on whole pixels.
    if (slotPanel.getWidth() > 0 && slotPanel.getHeight() > 0)
    {
        const auto panel = slotPanel.toFloat();
        g.setColour (juce::Colour (0xff1b1d22));
        g.fillRoundedRectangle (panel, 12.0f);
        g.setColour (juce::Colour (Palette::hairline));
        g.drawRoundedRectangle ({ panel.getX() + 0.5f, panel.getY() + 0.5f, std::max (0.0f, panel.getWidth() - 1.0f),
                                  std::max (0.0f, panel.getHeight() - 1.0f) },
                                12.0f, 1.0f);
    }

    // The badge is drawn in the rectangle resized stored, with the letter refresh derived from the
    // slot title.
    paintSlotBadge (g, badge, badgeLetter);
}

void PerformView::resized()
{
    auto bounds = getLocalBounds();

    // A status strip up to 42 pixels high, inset 16 pixels at the sides and 4 at the top and
    // bottom.
    statusBar.setBounds (bounds.removeFromTop (std::min (42, bounds.getHeight())).reduced (16, 4));

    // The cards fill eight columns and two rows. For example, a 1000 pixel width gives 976 / 8 =
    // 122 pixels per column, and 152 - 8 leaves rows of 72.
    const auto grid = bounds.removeFromTop (std::min (152, bounds.getHeight())).reduced (12, 4);
    const int columnWidth = grid.getWidth() / 8;
    const int rowHeight = grid.getHeight() / 2;
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (grid.getX() + (i % 8) * columnWidth, grid.getY() + (i / 8) * rowHeight, columnWidth, rowHeight);

    // Everything below the grid becomes the slot panel; the padded inner area holds its contents.
    slotPanel = bounds.reduced (12, 6);
    auto inner = slotPanel.reduced (14, 12);
    const int top = inner.getY();

    auto header = inner.removeFromTop (std::min (60, inner.getHeight()));
    // Each call cuts from the header's left but never more than remains, so on a narrow header the
    // later pieces get zero width.
    const auto takeColumn = [&header] (int width) { return header.removeFromLeft (std::min (width, header.getWidth())); };

    badge = centredIn (takeColumn (46), 42, 42, top + 2);
    takeColumn (12);

    const int remaining = header.getWidth();
    const int textWidth = appTextWidth (appMediumFont (15.0f), titleLabel.getText()) + 6;
    // The title gets its text width plus 6, held between 60 and the remaining width less 150
    // (never below 60), and never more than remains. With 600 remaining, a 120 pixel text gets 126
    // and a 700 pixel text gets 450; with 100 remaining, any text gets 60.
    const int titleWidth = std::min (juce::jlimit (60, std::max (60, remaining - 150), textWidth), remaining);
    titleLabel.setBounds (takeColumn (titleWidth).getX(), top, titleWidth, 46);
    takeColumn (8);

    muteButton.setBounds (centredIn (takeColumn (30), 28, 26, top + 10));
    takeColumn (3);
    soloButton.setBounds (centredIn (takeColumn (30), 28, 26, top + 10));

    // The editor button takes a 10 pixel gap and a 98 pixel column only while refresh has it
    // visible.
    if (openEditorButton.isVisible())
    {
        takeColumn (10);
        openEditorButton.setBounds (centredIn (takeColumn (98), 98, 28, top + 9));
    }

    // The chain strip gets whatever the header has left after the buttons.
    chain.setBounds (header);

    inner.removeFromTop (std::min (8, inner.getHeight()));
    // After an 8 pixel gap, the voice half takes the upper half (rounded down) and the FX half the
    // rest.
    auto voiceHalf = inner.removeFromTop (inner.getHeight() / 2);
    auto fxHalf = inner;

    const auto layOutHalf = [] (juce::Rectangle<int> half, juce::Label& headerLabel, juce::Component& page,
                                juce::Component& hint)
    {
        headerLabel.setBounds (half.removeFromTop (std::min (18, half.getHeight())).reduced (4, 0));
        page.setBounds (half);
        // The page and the hint share one rectangle; the visibility that refresh sets decides
        // which of them shows.
        hint.setBounds (half);
    };
    layOutHalf (voiceHalf, voiceHeader, voicePage, voiceEmpty);
    layOutHalf (fxHalf, fxHeader, fxPage, fxEmpty);
}
