/*
 * Draws the rail's eight rows, each an icon over a label, and turns a press into the matching
 * callback. Every position comes from rowTop, so paint, rowBounds and rowAt read the same
 * geometry. mouseDown asks rowAt for the row under the pointer, then callbackFor picks that row's
 * std::function member from a table kept in row order; an unset one is skipped. setActive stores
 * the mode and repaints, and paint draws the highlight pill only when active equals the Perform or
 * Setup row.
 */
#include "app/vesk-rack-app/views/ModeRail.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Indexed by row, so this order must match the member table in callbackFor and the cases of
// paintIcon.
const char* const rowLabels[ModeRail::numRows] = { "Perform", "Browse", "Edit", "Setup", "Set", "Test", "Full", "Panic" };

// performRow and setupRow are the only rows that can be highlighted, and panicRow is the only one
// drawn in red.
constexpr int performRow = 0;
constexpr int setupRow = 3;
constexpr int panicRow = 7;
// Rows from this index on are placed from the rail's bottom edge instead of its top.
constexpr int firstBottomRow = 5;

constexpr juce::uint32 railFill = 0xff141519;
constexpr float iconLine = 1.6f;
// Every line and polygon icon uses this one stroke, so its width matches the outlines that
// drawEllipse and drawRoundedRectangle draw with iconLine.
const juce::PathStrokeType iconStroke (iconLine, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

void strokeLine (juce::Graphics& g, float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    g.strokePath (p, iconStroke);
}

// Needs at least one point, because the first is dereferenced to start the path; the rest are
// joined in order and the last is closed back to the first.
void strokePolygon (juce::Graphics& g, std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    p.startNewSubPath (*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        p.lineTo (*point);
    p.closeSubPath();
    g.strokePath (p, iconStroke);
}

// The row's icon inside its 24 x 24 box, drawn in the current colour.
void paintIcon (juce::Graphics& g, int row, juce::Rectangle<float> box)
{
    const auto x = box.getX();
    const auto cx = box.getCentreX();
    const auto cy = box.getCentreY();

    switch (row)
    {
        // Tiles start at cx - 9.5 and cx + 1.5 and are 8 wide, so the grid spans 19 pixels with a
        // 3 pixel gap, centred on the box.
        case 0: // Perform: a 2 x 2 grid of tiles
            for (int i = 0; i < 4; ++i)
                g.drawRoundedRectangle (cx - 9.5f + 11.0f * (float) (i % 2), cy - 9.5f + 11.0f * (float) (i / 2),
                                        8.0f, 8.0f, 2.0f, iconLine);
            break;

        case 1: // Browse: a magnifier
            // The lens is centred at (cx - 1.5, cy - 1.5) with radius 6.5, so the handle starts
            // near its rim at 45 degrees and runs to (cx + 8, cy + 8).
            g.drawEllipse (cx - 8.0f, cy - 8.0f, 13.0f, 13.0f, iconLine);
            strokeLine (g, cx + 3.5f, cy + 3.5f, cx + 8.0f, cy + 8.0f);
            break;

        case 2: // Edit: three sliders
            for (int i = 0; i < 3; ++i)
            {
                // The tracks sit at cy - 7, cy and cy + 7; the middle knob is at x + 6 and the
                // outer two at x + 17.
                const auto y = cy + 7.0f * (float) (i - 1);
                const auto knobX = x + (i == 1 ? 6.0f : 17.0f);
                strokeLine (g, x + 1.0f, y, x + 23.0f, y);
                g.fillEllipse (knobX - 2.4f, y - 2.4f, 4.8f, 4.8f);
            }
            break;

        case 3: // Setup: a gear
            g.drawEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, iconLine);
            for (int i = 0; i < 8; ++i)
            {
                // Eight teeth at 45 degree steps, each running from the ring's radius 6 out to
                // radius 9.
                const auto angle = juce::MathConstants<float>::pi * 0.25f * (float) i;
                const auto dx = std::cos (angle);
                const auto dy = std::sin (angle);
                strokeLine (g, cx + 6.0f * dx, cy + 6.0f * dy, cx + 9.0f * dx, cy + 9.0f * dy);
            }
            break;

        case 4: // Set: a folder
            // The outline runs down the left side, across the bottom, up the right to the body's
            // top at cy - 3, then left to a tab that rises to cy - 5 between cx - 4 and cx - 8.
            strokePolygon (g, { { cx - 8.0f, cy - 5.0f }, { cx - 8.0f, cy + 6.0f }, { cx + 8.0f, cy + 6.0f },
                                { cx + 8.0f, cy - 3.0f }, { cx - 2.0f, cy - 3.0f }, { cx - 4.0f, cy - 5.0f } });
            break;

        case 5: // Test: a play sign
            // The triangle is built in a lambda that is called at once, so fillPath gets a
            // finished path.
            g.fillPath ([&]
            {
                juce::Path p;
                p.addTriangle (cx - 5.0f, cy - 7.0f, cx - 5.0f, cy + 7.0f, cx + 7.0f, cy);
                return p;
            }());
            break;

        case 6: // Full: four corner brackets
            for (const auto sx : { -1.0f, 1.0f })
                for (const auto sy : { -1.0f, 1.0f })
                {
                    // Each corner sits 7.5 pixels from the centre on both axes, and its two 4
                    // pixel arms point back toward the centre along x and along y.
                    const auto px = cx + 7.5f * sx;
                    const auto py = cy + 7.5f * sy;
                    strokeLine (g, px, py, px - 4.0f * sx, py);
                    strokeLine (g, px, py, px, py - 4.0f * sy);
                }
            break;

        case 7: // Panic: a stop sign
            g.drawRoundedRectangle (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f, 3.0f, iconLine);
            break;

        default:
            break;
    }
}
} // namespace

ModeRail::ModeRail() = default;

ModeRail::~ModeRail() = default;

void ModeRail::setActive (int mode)
{
    active = mode;
    repaint();
}

int ModeRail::rowTop (int row) const
{
    // Rows are 60 high on a 62 pixel pitch. Row 0 starts at 16 and row 4 at 264, so the top group
    // ends at 324.
    if (row < firstBottomRow)
        return 16 + 62 * row;

    // Row 5 starts at height - 198 and row 7 ends 14 above the bottom. Below a height of 522, row
    // 5 starts above 324 and the groups overlap; rowAt then returns the lower index.
    return getHeight() - 198 + 62 * (row - firstBottomRow);
}

juce::Rectangle<int> ModeRail::rowBounds (int row) const
{
    return { 0, rowTop (row), getWidth(), rowHeight };
}

int ModeRail::rowAt (int y) const
{
    // Testing at the middle column means only y decides the row. On a zero-width rail the point
    // falls outside every row's bounds, so no row is found.
    const juce::Point<int> point (getWidth() / 2, y);

    for (int row = 0; row < numRows; ++row)
        if (rowBounds (row).contains (point))
            return row;

    return -1;
}

const std::function<void()>& ModeRail::callbackFor (int row) const
{
    // Member pointers in row order, so row must be 0 to numRows - 1. mouseDown only passes rowAt
    // results that are not negative.
    static constexpr std::function<void()> ModeRail::*callbacks[numRows] = {
        &ModeRail::onPerform, &ModeRail::onBrowse, &ModeRail::onEdit, &ModeRail::onSetup,
        &ModeRail::onSet,     &ModeRail::onTest,   &ModeRail::onFull, &ModeRail::onPanic,
    };
    return this->*callbacks[row];
}

void ModeRail::mouseDown (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.y);
    if (row < 0)
        return;

    // An empty std::function tests false, so a row with no handler does nothing on a press.
    if (const auto& callback = callbackFor (row))
        callback();
}

void ModeRail::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (railFill));
    g.setColour (juce::Colour (Palette::hairline));
    // A one-pixel hairline on the rail's right edge, drawn over the fill.
    g.drawVerticalLine (w - 1, 0.0f, (float) h);

    g.setFont (appFont (10.5f));

    for (int row = 0; row < numRows; ++row)
    {
        const auto top = rowTop (row);
        auto ink = juce::Colour (row == panicRow ? Palette::red : Palette::secondaryText);

        // Any other active value, such as Browse or Edit, draws no highlight, and that row keeps
        // its normal ink.
        if ((row == performRow || row == setupRow) && active == row)
        {
            g.setColour (juce::Colour (Palette::accentSelection));
            // The pill is inset 8 pixels on each side and runs from 4 to 56 within the 60 pixel
            // row; the max keeps its width from going negative on a rail narrower than 16.
            g.fillRoundedRectangle (8.0f, (float) (top + 4), (float) std::max (0, w - 16), 52.0f, 11.0f);
            ink = juce::Colour (Palette::lightAccent);
        }

        g.setColour (ink);
        // A 24 pixel icon box centred across the rail, 9 below the row's top; the label's 22 pixel
        // line starts at 38.
        paintIcon (g, row, juce::Rectangle<int> ((w - 24) / 2, top + 9, 24, 24).toFloat());
        g.drawText (rowLabels[row], juce::Rectangle<int> (2, top + 38, std::max (0, w - 4), 22),
                    juce::Justification::centred, true);
    }
}
