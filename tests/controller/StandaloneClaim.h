#pragma once

#include <juce_events/juce_events.h>

namespace controllertest
{
/** JUCE ignores X errors (a window-manager atom that a bare display lacks) only inside a standalone
    application, which the program is and a test is not: a test that opens windows claims to be one
    before JUCE first talks to the display. No instance is ever created through it. */
inline const bool claimsToBeStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();
} // namespace controllertest
