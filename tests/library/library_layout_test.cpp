/*
 * Tests LibraryLayout, which derives the library's sub-folder paths from a single root, and
 * ensureLibraryDirectories, which creates those folders on disk. treeBelow lists everything under
 * a folder as root-relative generic paths, with a trailing slash on directories, so a whole tree
 * can be compared as one set against expectedTree. The creation tests check that the call can be
 * repeated, that a file blocking one folder does not stop the rest, and that an unreachable root
 * throws nothing.
 */
#include "library/LibraryLayout.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using vesk::library::LibraryLayout;
using vesk::library::ensureLibraryDirectories;

namespace
{
std::set<std::string> treeBelow (const fs::path& root)
{
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator (root))
        entries.insert (fs::relative (entry.path(), root).generic_string() + (entry.is_directory() ? "/" : ""));
    return entries;
}

// Six top-level folders plus assets/plugins. The root itself is absent because treeBelow lists
// only what lies below it.
const std::set<std::string> expectedTree { "assets/", "assets/plugins/", "index/", "plugin-states/", "presets/", "registry/", "templates/" };
} // namespace

TEST (LibraryLayout, JoinsEverySubFolderOntoTheRoot)
{
    const LibraryLayout layout (fs::path ("/music/VeskLibrary"));
    EXPECT_EQ (layout.root, fs::path ("/music/VeskLibrary"));
    EXPECT_EQ (layout.presets, fs::path ("/music/VeskLibrary/presets"));
    EXPECT_EQ (layout.templates, fs::path ("/music/VeskLibrary/templates"));
    EXPECT_EQ (layout.pluginStates, fs::path ("/music/VeskLibrary/plugin-states"));
    EXPECT_EQ (layout.assets, fs::path ("/music/VeskLibrary/assets"));
    EXPECT_EQ (layout.index, fs::path ("/music/VeskLibrary/index"));
    EXPECT_EQ (layout.registry, fs::path ("/music/VeskLibrary/registry"));
}

TEST (LibraryLayout, TrailingSeparatorGivesTheSameSubFolders)
{
    const LibraryLayout plain (fs::path ("/music/VeskLibrary"));
    const LibraryLayout trailing (fs::path ("/music/VeskLibrary/"));
    // string() compares the exact text, so a doubled or left-over separator from the trailing "/"
    // would show.
    EXPECT_EQ (plain.presets.string(), trailing.presets.string());
    EXPECT_EQ (plain.templates.string(), trailing.templates.string());
    EXPECT_EQ (plain.pluginStates.string(), trailing.pluginStates.string());
    EXPECT_EQ (plain.assets.string(), trailing.assets.string());
    EXPECT_EQ (plain.index.string(), trailing.index.string());
    EXPECT_EQ (plain.registry.string(), trailing.registry.string());
}

TEST (LibraryLayout, EmptyRootGivesBareRelativeNames)
{
    // An empty root must join to bare relative names rather than names starting with a separator.
    const LibraryLayout layout (fs::path {});
    EXPECT_EQ (layout.presets.string(), "presets");
    EXPECT_EQ (layout.templates.string(), "templates");
    EXPECT_EQ (layout.pluginStates.string(), "plugin-states");
    EXPECT_EQ (layout.assets.string(), "assets");
    EXPECT_EQ (layout.index.string(), "index");
    EXPECT_EQ (layout.registry.string(), "registry");
    EXPECT_TRUE (layout.presets.is_relative());
}

TEST (EnsureLibraryDirectories, CreatesExactlyTheTreeAndIsRepeatable)
{
    ScratchFolder temp;
    // Two levels that do not exist yet, so the call has to create the root's parents as well.
    const auto root = temp.path / "new" / "VeskLibrary";

    ensureLibraryDirectories (root);
    EXPECT_EQ (treeBelow (root), expectedTree);

    // The second call finds every folder already present and must leave the tree unchanged.
    ensureLibraryDirectories (root);
    EXPECT_EQ (treeBelow (root), expectedTree);
}

TEST (EnsureLibraryDirectories, OneBlockedFolderDoesNotStopTheOthers)
{
    ScratchFolder temp;
    writeWholeFile (temp.path / "presets", "a file where a folder belongs");

    EXPECT_NO_THROW (ensureLibraryDirectories (temp.path));

    auto tree = treeBelow (temp.path);
    // The blocking file stays a file, with no trailing slash, and every other folder is still
    // created.
    EXPECT_EQ (tree.count ("presets"), 1u);
    tree.erase ("presets");
    auto expectedWithoutPresets = expectedTree;
    expectedWithoutPresets.erase ("presets/");
    EXPECT_EQ (tree, expectedWithoutPresets);
}

TEST (EnsureLibraryDirectories, UnreachableRootReportsNothing)
{
    ScratchFolder temp;
    writeWholeFile (temp.path / "file", "x");
    // The root's parent is a regular file, so nothing can be created. The call must still return
    // without throwing.
    EXPECT_NO_THROW (ensureLibraryDirectories (temp.path / "file" / "VeskLibrary"));
}
