#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Turning a knob the way a user does: press on it and drag, as the main mouse source delivers it.

namespace knobtest
{
inline juce::MouseEvent dragEvent (juce::Component& target, juce::Point<float> downPos, juce::Point<float> pos)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPos, now, 1,
                             downPos != pos);
}

/** Presses at `rootPoint` of `root`, drags by (dx, -dy) (right and up turn a knob up), and releases,
    delivering each event to whatever lies under the press. A component that an event deletes is not
    touched again. Returns the component pressed. */
inline juce::Component* dragAt (juce::Component& root, juce::Point<int> rootPoint, float dx, float dy = 0.0f)
{
    auto* target = root.getComponentAt (rootPoint);
    if (target == nullptr)
        return nullptr;

    const auto down = target->getLocalPoint (&root, rootPoint).toFloat();
    const auto to = down + juce::Point<float> (dx, -dy);
    juce::Component::SafePointer<juce::Component> watch (target);

    target->mouseDown (dragEvent (*target, down, down));
    if (watch != nullptr)
        target->mouseDrag (dragEvent (*target, down, to));
    if (watch != nullptr)
        target->mouseUp (dragEvent (*target, down, to));

    return target;
}

/** The centre of a component in `root`'s coordinates. */
inline juce::Point<int> centreIn (juce::Component& root, const juce::Component& c)
{
    return root.getLocalPoint (c.getParentComponent(), c.getBounds().getCentre());
}
} // namespace knobtest
