#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Helpers for driving views without a window: a click delivered the way JUCE delivers it to the
// component under a point, painting into an image, and counting repaints.

namespace viewtest
{
/** The deepest visible child of `root` under `localPoint` (root itself when no child is there; null
    when root is hidden, as a hidden view takes no clicks). */
inline juce::Component* componentAt (juce::Component& root, juce::Point<int> localPoint)
{
    return root.getComponentAt (localPoint);
}

/** A mouse event at `localPoint` of `target`, as the main mouse source would send it. */
inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<int> localPoint,
                                      juce::ModifierKeys mods = {})
{
    const auto pos = localPoint.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &target, &target, now, pos, now, 1, false);
}

/** Presses and releases the mouse over whatever child of `root` lies under `rootPoint`. A
    component that the press or the release deletes is not touched again. Returns the component
    that received the press. */
inline juce::Component* clickAt (juce::Component& root, juce::Point<int> rootPoint)
{
    auto* target = componentAt (root, rootPoint);
    if (target == nullptr)
        return nullptr;

    const auto local = target->getLocalPoint (&root, rootPoint);
    juce::Component::SafePointer<juce::Component> watch (target);

    target->mouseDown (mouseEventAt (*target, local));
    if (watch != nullptr)
        target->mouseUp (mouseEventAt (*target, local));

    return target;
}

/** Clicks the centre of a child, in its parent's coordinates (finding it by position like a user). */
inline juce::Component* clickCentreOf (juce::Component& root, const juce::Component& child)
{
    return clickAt (root, root.getLocalPoint (child.getParentComponent(), child.getBounds().getCentre()));
}

/** The component and its children painted into a fresh transparent image of its size. */
inline juce::Image paintToImage (juce::Component& c, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    if (! background.isTransparent())
        g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

/** Counts the repaints a component asks for: without a window, a cached image is the one hook a
    repaint passes through. The component owns it (and paints nothing while it is attached). */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    int count = 0;
};

/** Attaches a counter to a visible component, starting from zero. */
inline RepaintCounter& countRepaints (juce::Component& c)
{
    auto* counter = new RepaintCounter();
    c.setCachedComponentImage (counter);
    counter->count = 0;
    return *counter;
}

/** True when a font is the given interface font: same face, same weight, same height. */
inline bool sameFont (const juce::Font& font, const juce::Font& expected)
{
    return font.getTypefaceName() == expected.getTypefaceName()
        && font.getTypefaceStyle() == expected.getTypefaceStyle()
        && std::abs (font.getHeight() - expected.getHeight()) < 0.001f;
}

/** True when two colours match within a small tolerance per channel (anti-aliasing, blending). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace viewtest
