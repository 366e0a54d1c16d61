/*
 * Builds the chain row from a track. set() deletes the old chips and adds a source chip, one chip
 * per effect, "+ FX" and an inert "out". It then records which chip is selected and lays out.
 * resized() sizes chips to their text, packs them against the right edge and puts the move and
 * remove buttons under the selected chip. paint() draws chevrons in the gaps. selectedPos and
 * sourceSelected, written by set(), are what resized() and the remove button read.
 */
#include "app/vesk-rack-app/views/ChainView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

namespace
{
// The chevron in each gap is drawn 9 pixels right of a chip, near the middle of this 19-pixel gap.
constexpr int chipGap = 19;
constexpr int minChipWidth = 54;
constexpr int chipTextPadding = 24;
constexpr int smallButtonWidth = 30;
constexpr int smallButtonHeight = 22;

void styleSmallButton (juce::TextButton& button, const char* utf8Text, juce::uint32 textColour)
{
    button.setButtonText (juce::String::fromUTF8 (utf8Text));
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::raised));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
}
} // namespace

// Every click action below raises its callback as its very last act: the owner usually answers by
// calling set(), which deletes the chip (and with it the running click action) before the call
// returns, so nothing of the chip or its captures may be touched afterwards.

ChainView::ChainView()
{
    styleSmallButton (moveLeftButton, "\xe2\x80\xb9", Palette::secondaryText);  // ‹
    styleSmallButton (moveRightButton, "\xe2\x80\xba", Palette::secondaryText); // ›
    styleSmallButton (removeButton, "\xc3\x97", Palette::red);                  // ×

    moveLeftButton.onClick = [this]
    {
        if (onMoveLeft)
            onMoveLeft();
    };
    moveRightButton.onClick = [this]
    {
        if (onMoveRight)
            onMoveRight();
    };
    // One remove button serves both slot kinds: sourceSelected, set by set(), decides whether it
    // reports onRemoveSource or onRemoveFx.
    removeButton.onClick = [this]
    {
        if (sourceSelected)
        {
            if (onRemoveSource)
                onRemoveSource();
        }
        else if (onRemoveFx)
        {
            onRemoveFx();
        }
    };

    addChildComponent (moveLeftButton);
    addChildComponent (moveRightButton);
    addChildComponent (removeButton);
}

ChainView::~ChainView() = default;

void ChainView::addChip (const juce::String& text, bool selected, bool dimmed, bool terminal,
                         std::function<void()> onClick)
{
    auto* chip = new juce::TextButton (text);

    juce::uint32 fill = Palette::surface;
    juce::uint32 ink = Palette::text;
    // Dimmed wins over selected: a bypassed effect that is selected keeps the surface fill and dim
    // text. Terminal only matters for unselected, undimmed chips.
    if (dimmed)
        ink = Palette::dimText;
    else if (selected)
        fill = Palette::accent, ink = Palette::background;
    else if (terminal)
        ink = Palette::dimText;

    chip->setColour (juce::TextButton::buttonColourId, juce::Colour (fill));
    chip->setColour (juce::TextButton::textColourOffId, juce::Colour (ink));
    // Enabled is tested before the move, since a moved-from std::function is not guaranteed to
    // keep its target.
    chip->setEnabled (onClick != nullptr);
    chip->onClick = std::move (onClick);

    addAndMakeVisible (chip);
    chips.add (chip);
}

void ChainView::set (const vesk::core::Track& track)
{
    using vesk::core::SlotKind;

    // The row is rebuilt from scratch with the source chip at index 0 and effect i at index i + 1,
    // the order that selectedPos indexes into.
    chips.clear();

    const auto sel = track.selected_slot;
    const auto n = (int) track.fx.size();
    const auto hasVoice = track.voice.has_value();

    // Without a voice the chip reads "+ source" and a tap asks for one. With a voice it shows the
    // voice name, followed by the preset name for an audio-input target when that name is set.
    juce::String sourceText ("+ source");
    if (hasVoice)
    {
        sourceText = juce::String::fromUTF8 (track.voice->name.c_str());
        if (track.voice->target_type == vesk::core::TargetType::AudioInput && ! track.voice->preset_name.empty())
            sourceText << " " << juce::String::fromUTF8 (track.voice->preset_name.c_str());
    }

    std::function<void()> sourceClick;
    if (hasVoice)
        sourceClick = [this] { if (onSelectSource) onSelectSource(); };
    else
        sourceClick = [this] { if (onAddSource) onAddSource(); };
    addChip (sourceText, sel.kind == SlotKind::Voice, false, false, std::move (sourceClick));

    for (int i = 0; i < n; ++i)
    {
        const auto& fx = track.fx[(size_t) i];
        const auto isSelected = sel.kind == SlotKind::Fx && sel.fx_index == i;

        std::function<void()> click;
        // Tapping the already-selected effect toggles its bypass. Any other effect reports its
        // index, captured by value when the chip is built.
        if (isSelected)
            click = [this] { if (onToggleBypass) onToggleBypass(); };
        else
            click = [this, i] { if (onSelectFx) onSelectFx (i); };

        addChip (juce::String::fromUTF8 (fx.name.c_str()), isSelected, fx.bypassed, false, std::move (click));
    }

    addChip ("+ FX", false, false, false, [this] { if (onAddFx) onAddFx(); });
    addChip ("out", false, false, true, nullptr);

    // A voice slot counts as selected only while a voice exists. Any other slot, or an
    // out-of-range effect index, leaves selectedPos -1 and shows no buttons. With 3 effects and
    // effect 0 selected: selectedPos 1, left disabled, right enabled.
    if (sel.kind == SlotKind::Voice && hasVoice)
    {
        sourceSelected = true;
        selectedPos = 0;
        moveLeftButton.setEnabled (false);
        moveRightButton.setEnabled (false);
    }
    else
    {
        sourceSelected = false;
        if (sel.kind == SlotKind::Fx && sel.fx_index >= 0 && sel.fx_index < n)
        {
            selectedPos = sel.fx_index + 1;
            moveLeftButton.setEnabled (sel.fx_index >= 1);
            moveRightButton.setEnabled (sel.fx_index < n - 1);
        }
        else
        {
            selectedPos = -1;
            moveLeftButton.setEnabled (false);
            moveRightButton.setEnabled (false);
        }
    }

    // resized() is called by hand because the size has not changed, so JUCE would not lay out the
    // new chips on its own.
    resized();
    repaint();
}

void ChainView::resized()
{
    const auto h = getHeight();
    const auto width = getWidth();
    // The row takes the height minus a 24-pixel button strip, at least 30 and at most the whole
    // height. With h = 60 the row is 36, chips are 32 high at y = 2, and the strip starts at y =
    // 36.
    const auto rowHeight = juce::jmin (h, juce::jmax (30, h - 24));
    const auto chipHeight = juce::jmin (32, rowHeight);
    const auto stripY = rowHeight;

    const auto font = appFont (12.5f);
    juce::Array<int> widths;
    auto total = 0;
    for (auto* chip : chips)
    {
        const auto w = juce::jmax (minChipWidth, appTextWidth (font, chip->getButtonText()) + chipTextPadding);
        widths.add (w);
        total += w;
    }
    total += chipGap * juce::jmax (0, chips.size() - 1);

    // The row is right-aligned. Widths 80, 60, 54 and 54 sum to 248, plus 3 × 19 gives 305, so in
    // a 500-wide view the first chip starts at x = 195. A row wider than the view starts at 0
    // instead.
    auto x = juce::jmax (0, width - total);
    const auto chipY = (rowHeight - chipHeight) / 2;
    for (int i = 0; i < chips.size(); ++i)
    {
        chips[i]->setBounds (x, chipY, widths[i], chipHeight);
        x += widths[i] + chipGap;
    }

    auto* selectedChip = juce::isPositiveAndBelow (selectedPos, chips.size()) ? chips[selectedPos] : nullptr;
    // A zero-sized view gives zero-high chips, so no buttons are placed before the first real
    // layout.
    const auto showNav = selectedChip != nullptr && selectedChip->getWidth() > 0 && selectedChip->getHeight() > 0;
    const auto showMoves = showNav && ! sourceSelected;

    moveLeftButton.setVisible (showMoves);
    moveRightButton.setVisible (showMoves);
    removeButton.setVisible (showNav);

    if (! showNav)
        return;

    // Three 30-wide buttons 34 apart make a 98-wide group, or a single remove button makes 30. The
    // group is centred under the chip and clamped inside the view. A chip at x = 200 that is 80
    // wide gives groupX = 240 − 49 = 191.
    const auto groupWidth = showMoves ? 98 : 30;
    const auto groupX = juce::jlimit (0, juce::jmax (0, width - groupWidth),
                                      selectedChip->getX() + selectedChip->getWidth() / 2 - (showMoves ? 49 : 15));

    if (showMoves)
    {
        moveLeftButton.setBounds (groupX, stripY, smallButtonWidth, smallButtonHeight);
        moveRightButton.setBounds (groupX + 34, stripY, smallButtonWidth, smallButtonHeight);
        removeButton.setBounds (groupX + 68, stripY, smallButtonWidth, smallButtonHeight);
    }
    else
    {
        removeButton.setBounds (groupX, stripY, smallButtonWidth, smallButtonHeight);
    }
}

void ChainView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::dimText));
    const juce::PathStrokeType stroke (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (int i = 0; i < chips.size() - 1; ++i)
    {
        const auto* chip = chips[i];
        const auto x0 = (float) (chip->getRight() + 9);
        const auto cy = (float) (chip->getY() + chip->getHeight() / 2);

        juce::Path chevron;
        chevron.startNewSubPath (x0 - 2.5f, cy - 3.5f);
        chevron.lineTo (x0 + 1.5f, cy);
        chevron.lineTo (x0 - 2.5f, cy + 3.5f);
        g.strokePath (chevron, stroke);
    }
}
