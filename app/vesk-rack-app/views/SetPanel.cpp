/*
 * Draws the set overlay and turns taps into the owner's callbacks. The owner pushes data in
 * through setSets and setNotice, and each of these rebuilds or lays out again before repainting.
 * resized fills the area fields that paint and mouseUp read, so those fields match the drawing
 * only after a change has passed through resized. Taps on the action cards go through rowAt and
 * callbackFor to the matching callback. Taps on a saved set arrive from the list box through
 * listBoxItemClicked. Any other tap outside the list area calls onClose.
 */
#include "app/vesk-rack-app/views/SetPanel.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/OverlayCard.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>
#include <iterator>

namespace
{
// Row height of the saved-set list; paintListBoxItem insets each row 3 pixels at top and bottom,
// so each tile is 42 high.
constexpr int listRowHeight = 48;
constexpr int cardGap = 12;
constexpr int noticeHeight = 40; // two lines of the notice's font
constexpr float noticeFontHeight = 14.0f;

// The action field indexes the callbacks array in callbackFor, so these four entries and that
// array must keep the same order.
std::vector<SetPanel::ActionRow> actionRows()
{
    return {
        { "New set", "empty 16-track rack", "NEW", 0, {} },
        { juce::String::fromUTF8 ("Load set\xe2\x80\xa6"), "open a .veskrack", "LOAD", 1, {} },
        { "Save set", "write the current set", "SAVE", 2, {} },
        { juce::String::fromUTF8 ("Save set as\xe2\x80\xa6"), "write a new .veskrack", "SAVE AS", 3, {} },
    };
}

const juce::String titlePrefix() { return juce::String::fromUTF8 ("Set  \xc2\xb7  "); }
const juce::String emptyListHint()
{
    return juce::String::fromUTF8 ("Build a rack, then tap \xe2\x80\x9cSave set as\xe2\x80\xa6\xe2\x80\x9d to keep it here.");
}

// Slices from the top with the height clamped into 0..remaining: asking 44 of 30 pixels takes all
// 30, and a negative height takes none, so a small panel never yields rectangles outside its area.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, area.getHeight()));
}
} // namespace

SetPanel::SetPanel()
{
    // Starts hidden; nothing in this class shows the panel, so the owner makes it visible.
    setVisible (false);

    // The panel is its own list model, so getNumRows, paintListBoxItem and listBoxItemClicked
    // below serve the saved-set list.
    list.setModel (this);
    list.setRowHeight (listRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    // Lets any drag, not only touch, scroll the list.
    list.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // Added hidden; setSets shows it only when there are sets, and otherwise the panel paints the
    // empty-list texts itself.
    addChildComponent (list);
}

SetPanel::~SetPanel() = default;

void SetPanel::setSets (const juce::String& newTitle, std::vector<SavedSet> newSets)
{
    title = newTitle;
    sets = std::move (newSets);
    rebuildRows();
    // updateContent makes the list box ask getNumRows again and redraw its rows from the new sets.
    list.updateContent();
    list.setVisible (! sets.empty());
    resized();
    repaint();
}

void SetPanel::setNotice (const juce::String& text)
{
    // The same text changes nothing, so the relayout and repaint are skipped.
    if (text == notice)
        return;

    notice = text;
    // Relayout is needed because a non-empty notice takes 40 pixels above the cards and an empty
    // one takes none.
    resized();
    repaint();
}

void SetPanel::rebuildRows()
{
    rows = actionRows();
    resized();
}

int SetPanel::rowAt (juce::Point<int> position) const
{
    return overlayCardAt (rows, position);
}

const std::function<void()>& SetPanel::callbackFor (int action) const
{
    // Maps an action number to the member it calls: 0 onNewSet, 1 onLoadSet, 2 onSave, 3 onSaveAs.
    // Any other number, such as -1 or 4, gets the static empty function, whose test in mouseUp is
    // false, so nothing runs. Being static, it outlives the returned reference.
    static constexpr std::function<void()> SetPanel::*callbacks[] = {
        &SetPanel::onNewSet, &SetPanel::onLoadSet, &SetPanel::onSave, &SetPanel::onSaveAs,
    };
    static const std::function<void()> none;
    return action >= 0 && action < (int) std::size (callbacks) ? this->*callbacks[action] : none;
}

void SetPanel::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when moveOverlayHover reports a change, so moving within one card draws
    // nothing new.
    if (moveOverlayHover (hover, rowAt (e.getPosition())))
        repaint();
}

void SetPanel::mouseExit (const juce::MouseEvent&)
{
    if (moveOverlayHover (hover, -1))
        repaint();
}

void SetPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto i = rowAt (e.getPosition());

    if (i >= 0)
    {
        // A card whose callback is unset still consumes the tap and does not close the panel.
        if (const auto& callback = callbackFor (rows[(size_t) i].action))
            callback();
        return;
    }

    // The empty list's texts are no way out; everything else outside the cards is.
    if (listArea.contains (e.getPosition()))
        return;

    // Reached only by taps outside every card and outside listArea; the panel does not hide
    // itself, and onClose leaves that to the owner.
    if (onClose)
        onClose();
}

void SetPanel::resized()
{
    // Worked layout for a 1000-wide panel: inner is 920 wide from x=40, and four cards 12 apart
    // get (920 - 36) / 4 = 221 each, at x=40, 273, 506 and 739, the last ending at 960.
    auto inner = getLocalBounds().reduced (40);

    titleArea = takeTop (inner, 44);
    // Without a notice this rectangle is empty, and the cards move up by the 40 pixels it would
    // take.
    noticeArea = notice.isNotEmpty() ? takeTop (inner, noticeHeight) : juce::Rectangle<int>();
    takeTop (inner, 8);

    const auto band = takeTop (inner, 118);
    const auto n = (int) rows.size();
    // Integer division can leave up to n-1 pixels unused at the right; the max keeps widths from
    // going negative when the band is narrower than the gaps.
    const auto cardWidth = n > 0 ? std::max (0, (band.getWidth() - cardGap * (n - 1)) / n) : 0;
    for (int i = 0; i < n; ++i)
        rows[(size_t) i].bounds = { band.getX() + i * (cardWidth + cardGap), band.getY(), cardWidth, band.getHeight() };

    takeTop (inner, 16);
    headerArea = takeTop (inner, 18);
    // The hairline under the SAVED SETS header is drawn at this y.
    separatorY = headerArea.getBottom();

    takeTop (inner, 6);
    // The list takes everything left below the header, which may be zero high.
    listArea = inner;
    list.setBounds (listArea);
}

void SetPanel::paint (juce::Graphics& g)
{
    // Slightly translucent, so the screen below shows faintly through the overlay.
    g.fillAll (juce::Colour (Palette::background).withAlpha (0.94f));

    // An empty set name is shown as "Untitled set".
    paintOverlayTitle (g, titleArea, titlePrefix() + (title.isEmpty() ? juce::String ("Untitled set") : title),
                       "tap outside to cancel");

    if (notice.isNotEmpty())
    {
        g.setColour (juce::Colour (Palette::red));
        g.setFont (appFont (noticeFontHeight));
        g.drawFittedText (notice, noticeArea, juce::Justification::centredLeft, 2, 1.0f);
    }

    for (size_t i = 0; i < rows.size(); ++i)
        paintOverlayCard (g, rows[i].bounds, (int) i == hover,
                          { rows[i].badge, rows[i].title, rows[i].subtitle, rows[i].title, 13.0f, 10.5f });

    g.setColour (juce::Colour (Palette::hairline));
    g.fillRect (listArea.getX(), separatorY, listArea.getWidth(), 1);

    g.setColour (juce::Colour (Palette::secondaryText));
    g.setFont (appFont (11.0f));
    g.drawText ("SAVED SETS", headerArea, juce::Justification::centredLeft, true);

    // With sets present, the list box child draws them instead.
    if (sets.empty())
        paintEmptyList (g);
}

void SetPanel::paintEmptyList (juce::Graphics& g) const
{
    // Texts stack down from 26 pixels below the list's top: a 26-high heading, a 4-pixel gap, then
    // a 22-high hint, each cut short by takeTop when the list area is shorter.
    auto area = listArea;
    takeTop (area, 26);

    g.setColour (juce::Colour (Palette::secondaryText));
    g.setFont (appMediumFont (15.0f));
    g.drawText ("No saved sets yet", takeTop (area, 26), juce::Justification::centredTop, true);

    takeTop (area, 4);
    g.setColour (juce::Colour (Palette::dimText));
    g.setFont (appFont (12.5f));
    g.drawText (emptyListHint(), takeTop (area, 22), juce::Justification::centredTop, true);
}

int SetPanel::getNumRows()
{
    return (int) sets.size();
}

void SetPanel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    // Returns without drawing for any row number outside sets, so rows below the last set stay
    // blank.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;

    // The tile is inset 2 pixels at the sides and 3 at top and bottom. The outline sits half a
    // pixel further in, so its 1-pixel stroke covers whole pixels.
    const juce::Rectangle<int> r (2, 3, std::max (0, width - 4), std::max (0, height - 6));

    g.setColour (juce::Colour (Palette::surface));
    g.fillRoundedRectangle (r.toFloat(), 8.0f);
    g.setColour (juce::Colour (Palette::hairline));
    g.drawRoundedRectangle (2.5f, 3.5f, (float) std::max (0, r.getWidth() - 1), (float) std::max (0, r.getHeight() - 1),
                            8.0f, 1.0f);

    // For a 500-wide row, r is 496 wide and LOAD takes the right 64 (x=434 to 498). The name runs
    // from x=16 for 404 pixels, leaving 14 before LOAD.
    const auto loadWidth = std::min (64, r.getWidth());

    g.setColour (juce::Colour (Palette::text));
    g.setFont (appMediumFont (14.0f));
    g.drawText (sets[(size_t) rowNumber].name, juce::Rectangle<int> (16, 3, std::max (0, r.getWidth() - loadWidth - 28), r.getHeight()),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::lightAccent));
    g.setFont (appFont (11.0f));
    g.drawText ("LOAD", juce::Rectangle<int> (2 + r.getWidth() - loadWidth, 3, loadWidth, r.getHeight()),
                juce::Justification::centred, true);
}

void SetPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= getNumRows() || ! onOpenSet)
        return;

    // Copied before the call, so the argument stays valid if the handler replaces sets through
    // setSets.
    const auto file = sets[(size_t) row].file;
    onOpenSet (file);
}
