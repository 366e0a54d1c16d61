// The VST3 folders the refresh scans, shared by the refresh tool and by the program's judgement of
// which plug-in paths it may load.
#include "library/Vst3Folders.h"

#include "tests/library/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using vesk::library::standardVst3Folders;
using vesk::library::vst3ScanFolders;

// fs::u8path builds the expected home entry from the same bytes given to HOME, so the comparison
// holds even when the home path is not plain ASCII; the home folder's .vst3 comes first, then the
// two system folders.
TEST (Vst3Folders, TheStandardFoldersStartInTheHomeFolder)
{
    const ScopedEnvironment home ("HOME", "/home/m\xc3\xa4x");
    EXPECT_EQ (standardVst3Folders(),
               (std::vector<fs::path> { fs::u8path ("/home/m\xc3\xa4x/.vst3"), "/usr/lib/vst3", "/usr/local/lib/vst3" }));
}

TEST (Vst3Folders, TheRefreshPathReplacesTheStandardFoldersWhenItNamesAny)
{
    const ScopedEnvironment home ("HOME", "/home/max");
    const auto standard = standardVst3Folders();
    struct Case
    {
        const char* variable;
        std::vector<fs::path> scanned;
    };
    // An empty variable keeps the standard folders; otherwise colons split entries, spaces stay
    // inside an entry, empty entries are dropped, and a lone ":" gives an empty list instead of
    // falling back.
    const std::vector<Case> cases {
        { "", standard },
        { "/opt/vst3", { "/opt/vst3" } },
        { "/a:/b c/d", { "/a", "/b c/d" } },
        { "::/a::/b:", { "/a", "/b" } },
        { ":", {} },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironment path ("VESK_REFRESH_VST3_PATH", c.variable);
        EXPECT_EQ (vst3ScanFolders(), c.scanned) << '"' << c.variable << '"';
    }

    // The unset variable is checked apart from the empty one, and both must give the standard
    // folders.
    const ScopedEnvironment restored ("VESK_REFRESH_VST3_PATH", "");
    ::unsetenv ("VESK_REFRESH_VST3_PATH");
    EXPECT_EQ (vst3ScanFolders(), standard) << "not set at all";
}
} // namespace
