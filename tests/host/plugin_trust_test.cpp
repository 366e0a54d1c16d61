// Which plug-in paths read from a set or a library may be loaded: inside a trusted folder or naming a
// trusted plug-in, compared after symbolic links and ".." are resolved; and what the program trusts.
#include "app/vesk-rack-app/host/PluginPathRegistry.h"
#include "app/vesk-rack-app/host/PluginTrust.h"
#include "library/PluginRegistry.h"
#include "tests/host/HostTestSupport.h"
#include "tests/library/ScopedEnvironment.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/** A trusted folder "vst3" with a plug-in, a link inside it to a bundle outside, a folder whose name
    merely begins like it, a link to the whole folder, and one plug-in trusted on its own. */
class PluginTrustTest : public ::testing::Test
{
protected:
    PluginTrustTest()
    {
        for (const auto* bundle : { "vst3/Good.vst3", "vst3/sub/Deep.vst3", "outside/Evil.vst3", "vst3-extra/Near.vst3",
                                    "chosen/Picked.vst3", "chosen/Other.vst3" })
            fs::create_directories (scratch / bundle);
        fs::create_directory_symlink (scratch / "outside/Evil.vst3", scratch / "vst3/Linked.vst3");
        fs::create_directory_symlink (scratch / "vst3", scratch / "vst3-link");
    }

    PluginTrust trust() const { return PluginTrust ({ scratch / "vst3" }, { scratch / "chosen/Picked.vst3" }); }

    ScratchFolder scratch;
};

TEST_F (PluginTrustTest, OnlyPathsThatResolveIntoATrustedPlaceAreAllowed)
{
    const auto root = scratch.path.string();
    struct Case
    {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases {
        { root + "/vst3/Good.vst3", true },
        { root + "/vst3/Good.vst3/", true },
        { root + "/vst3/sub/Deep.vst3", true },
        { root + "/vst3/./sub/../Good.vst3", true },
        { root + "/vst3/Missing.vst3", true }, // nothing there yet runs nothing; the load just fails
        { root + "/vst3-link/Good.vst3", true }, // a link to the trusted folder leads into it
        { root + "/chosen/Picked.vst3", true },
        { root + "/vst3/../outside/Evil.vst3", false },
        { root + "/vst3/Linked.vst3", false }, // inside by name only: the link leads out
        { root + "/vst3/Linked.vst3/Contents", false },
        { root + "/vst3-extra/Near.vst3", false }, // "vst3-extra" is not below "vst3"
        { root + "/outside/Evil.vst3", false },
        { root + "/chosen/Other.vst3", false }, // a trusted plug-in trusts no neighbour
        { root + "/chosen", false },
        { "vst3/Good.vst3", false }, // relative: below whatever the working folder is
        { "", false },
    };

    const auto allowing = trust();
    const fs::path workingFolder = fs::current_path();
    fs::current_path (scratch.path);
    for (const auto& c : cases)
        EXPECT_EQ (allowing.allows (fs::u8path (c.path)), c.allowed) << c.path;
    fs::current_path (workingFolder);
}

TEST_F (PluginTrustTest, APluginTrustedByALinkIsTheBundleTheLinkLeadsTo)
{
    // The refresh registers a bundle linked into a scanned folder under the link's path.
    const PluginTrust linkTrusted ({}, { scratch / "vst3/Linked.vst3" });
    EXPECT_TRUE (linkTrusted.allows (scratch / "vst3/Linked.vst3"));
    EXPECT_TRUE (linkTrusted.allows (scratch / "outside/Evil.vst3"));
    EXPECT_FALSE (linkTrusted.allows (scratch / "vst3/Good.vst3"));
}

TEST_F (PluginTrustTest, TheProgramTrustsTheVst3FoldersTheRegistryAndWhatTheUserChose)
{
    hosttest::CapturingLogger log;
    const ScopedEnvironment home ("HOME", (scratch / "home").string());
    const ScopedEnvironment scanned ("VESK_REFRESH_VST3_PATH", (scratch / "vst3").string() + ":" + (scratch / "more").string());

    const auto library = scratch / "VeskLibrary";
    vesk::library::RegistryEntry registered;
    registered.path = (scratch / "outside/Evil.vst3").string();
    ASSERT_TRUE (vesk::library::writeRegistry ({ registered }, library / "registry/plugins.json"));

    PluginPathRegistry located;
    located.paths = { { "vesk-test__picked", (scratch / "chosen/Picked.vst3").string() }, { "vesk-test__empty", "" } };

    const auto trust = PluginTrust::gather (library, located);
    EXPECT_TRUE (trust.allows (scratch / "vst3/Good.vst3")) << "a folder the refresh scans";
    EXPECT_TRUE (trust.allows (scratch / "more/Any.vst3")) << "every folder of the list";
    EXPECT_TRUE (trust.allows (scratch / "home/.vst3/Mine.vst3")) << "the standard folders stay trusted";
    EXPECT_TRUE (trust.allows ("/usr/lib/vst3/System.vst3"));
    EXPECT_TRUE (trust.allows ("/usr/local/lib/vst3/Local.vst3"));
    EXPECT_TRUE (trust.allows (scratch / "outside/Evil.vst3")) << "in the plug-in registry";
    EXPECT_TRUE (trust.allows (scratch / "chosen/Picked.vst3")) << "chosen by hand";
    EXPECT_FALSE (trust.allows (scratch / "chosen/Other.vst3"));
    EXPECT_FALSE (trust.allows (library / "bundles/Shipped.vst3")) << "a library's own folder";
    EXPECT_TRUE (log.lines.isEmpty());

    // A registry that cannot be read trusts nothing of its own, and says so.
    putFile (library / "registry/plugins.json", "{ not json");
    const auto withoutRegistry = PluginTrust::gather (library, located);
    EXPECT_FALSE (withoutRegistry.allows (scratch / "outside/Evil.vst3"));
    EXPECT_TRUE (withoutRegistry.allows (scratch / "vst3/Good.vst3"));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("Vesk Rack: the plug-in registry " + juce::String ((library / "registry/plugins.json").string())
                                          + " is unreadable, so none of its plug-ins count as known: "))
        << log.lines[0];
}
} // namespace
