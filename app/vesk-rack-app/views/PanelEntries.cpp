/*
 * Lists the children of a folder that match "*.veskrack" as name and file pairs, sorted by name. A
 * path that is not a folder gives an empty list.
 */
#include "app/vesk-rack-app/views/PanelEntries.h"

#include <algorithm>

std::vector<SavedSet> findSavedSets (const juce::File& setsDirectory)
{
    std::vector<SavedSet> sets;
    if (! setsDirectory.isDirectory())
        return sets;

    for (const auto& file : setsDirectory.findChildFiles (juce::File::findFilesAndDirectories, false, "*.veskrack",
                                                          juce::File::FollowSymlinks::yes))
        sets.push_back ({ file.getFileNameWithoutExtension(), file });

    std::sort (sets.begin(), sets.end(), [] (const SavedSet& a, const SavedSet& b) { return a.name.compare (b.name) < 0; });
    return sets;
}
