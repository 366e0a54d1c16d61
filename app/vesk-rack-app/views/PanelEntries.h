#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The entries the controller hands the set panel and the source picker. They live apart from the
// controller so the panels can be built and tested without it.

/** One saved set: the set folder and its name without the ".veskrack" extension. */
struct SavedSet
{
    juce::String name;
    juce::File file;
};

/** One live input the audio device offers: its label and its first input channel. */
struct InputChoice
{
    juce::String label;
    std::int32_t channel = 0;
};

/** The saved sets in a folder: every child named "*.veskrack" (folders and files alike, not
    recursive, through symbolic links), sorted by name with juce::String comparison, so capitals
    come before small letters. A folder that does not exist gives none. */
std::vector<SavedSet> findSavedSets (const juce::File& setsDirectory);
