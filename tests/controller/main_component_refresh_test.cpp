// The library refresh as the Setup screen runs it, against a fake "vesk-refresh" written beside this
// test program (its build puts it in a folder of its own, away from the real tool). The fake tools
// hold on until the test creates "release" in the library folder, so the screen can be looked at
// while the tool still runs.
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace controllertest;

const std::string waitForRelease = "while [ ! -e \"$1/release\" ]; do sleep 0.02; done\n";
// Each start leaves a line in "launches" beside the library, with its arguments.
const std::string noteLaunch = "echo \"$*\" >> \"$1/../launches\"\n";

const std::string writeIndexes =
    "mkdir -p \"$1/index\"\n"
    "printf '%s\\n' '{\"cards\":[{\"title\":\"Fresh Pad\",\"kind\":\"instrument\"},{\"title\":\"Fresh Echo\",\"kind\":\"fx\"}],\"schema_version\":5}'"
    " > \"$1/index/browser-index.json\"\n"
    "printf '%s\\n' '{\"plugins\":[{\"pluginId\":\"vesk_test__test_synth\",\"vendor\":\"Vesk Test\",\"product\":\"Test Synth\"}],\"schema_version\":1}'"
    " > \"$1/index/plugin-index.json\"\n";

class MainComponentRefreshTest : public ControllerTest
{
protected:
    void SetUp() override { std::filesystem::create_directories (home.library); }

    void TearDown() override
    {
        release(); // a tool still waiting would otherwise outlive the test
        ControllerTest::TearDown();
        std::filesystem::remove (tool());
    }

    static std::filesystem::path tool()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
        return std::filesystem::path (folder.getChildFile ("vesk-refresh").getFullPathName().toStdString());
    }

    static void putTool (const std::string& body)
    {
        putFile (tool(), "#!/bin/sh\n" + body);
        ::chmod (tool().c_str(), 0755);
    }

    void release() const { putFile (home.library / "release", ""); }
    void holdAgain() const { std::filesystem::remove (home.library / "release"); }
    std::string launches() const { return readWholeFile (home.home / "launches"); }

    /** Both callbacks of the refresher have been delivered as far as they go. */
    bool waitUntilIdle() { return dispatchUntil ([this] { return ! main->refresher.isRefreshing(); }); }
    bool waitForProgress (double fraction)
    {
        return dispatchUntil ([this, fraction] { return std::abs (main->setup.progress - fraction) < 1e-9; });
    }
};

TEST_F (MainComponentRefreshTest, FirstRefreshShowsProgressThenReadyAndBothBrowsersReload)
{
    putTool (noteLaunch + "echo '@PROGRESS 25 Scanning plugins'\necho 'Scanned 2 plugins'\n" + waitForRelease + writeIndexes
             + "echo '@PROGRESS 100 Done'\necho 'Wrote both indexes'\n");
    start();
    ASSERT_EQ (main->mode, 3);
    ASSERT_EQ (main->setup.fullRefreshButton.getButtonText(), "Run First Refresh");

    main->setup.onRefresh (false);
    EXPECT_EQ (main->setup.status, "Refreshing");
    ASSERT_TRUE (waitForProgress (0.25));
    EXPECT_TRUE (main->setup.busy);
    EXPECT_TRUE (main->setup.progressBar.isVisible());
    EXPECT_TRUE (main->setup.cancelButton.isVisible());
    EXPECT_FALSE (main->setup.fullRefreshButton.isEnabled());

    // A second request while the tool runs is dropped, and the shown progress stays.
    main->setup.onRefresh (true);
    EXPECT_EQ (main->setup.progress, 0.25);

    release();
    ASSERT_TRUE (waitUntilIdle());
    // Ready as soon as the report is in, whether or not the refresher's thread has returned yet.
    EXPECT_EQ (main->setup.status, "Ready");
    EXPECT_FALSE (main->setup.busy);
    EXPECT_FALSE (main->setup.needsFirstRefresh);
    EXPECT_EQ (main->setup.fullRefreshButton.getButtonText(), "Full Refresh");
    EXPECT_EQ (main->setup.logText, "Scanned 2 plugins  Wrote both indexes");
    EXPECT_EQ (main->presets.cards.size(), 2u);
    ASSERT_EQ (main->plugins.cards.size(), 1u);
    EXPECT_EQ (main->plugins.cards[0].product, "Test Synth");
    EXPECT_EQ (main->mode, 3);

    EXPECT_EQ (launches(), fileOf (home.library).getFullPathName().toStdString() + "\n");
}

TEST_F (MainComponentRefreshTest, FailedRefreshStaysFailedUntilTheNextOneStartsAndKeepsTheBrowsers)
{
    home.buildLibrary ("Old Pad", "Old Synth");
    putTool (noteLaunch + waitForRelease + "echo 'scan failed: disk full' >&2\nexit 3\n");
    start();
    main->setMode (3);
    ASSERT_EQ (main->setup.status, "Ready");

    main->setup.onRefresh (true);
    release();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (main->setup.status, "Failed");
    EXPECT_EQ (main->setup.logText, "scan failed: disk full");
    ASSERT_EQ (main->presets.cards.size(), 1u);
    EXPECT_EQ (main->presets.cards[0].title, "Old Pad");
    EXPECT_EQ (main->plugins.cards[0].product, "Old Synth");

    // Leaving Setup and coming back recomputes the state: still "Failed", not the older "Ready".
    main->rail.onPerform();
    main->rail.onSetup();
    EXPECT_EQ (main->setup.status, "Failed");
    EXPECT_EQ (main->setup.logText, "scan failed: disk full");

    holdAgain();
    main->setup.onRefresh (false);
    EXPECT_EQ (main->setup.status, "Refreshing");
    release();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (main->setup.status, "Failed");

    const auto root = fileOf (home.library).getFullPathName().toStdString();
    EXPECT_EQ (launches(), root + " --assets-only\n" + root + "\n");
}

TEST_F (MainComponentRefreshTest, CancelStopsTheToolAndReportsFailed)
{
    putTool ("echo '@PROGRESS 5 Scanning'\n" + waitForRelease + writeIndexes);
    start();
    main->setup.onRefresh (false);
    ASSERT_TRUE (waitForProgress (0.05));

    main->setup.onCancel();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (main->setup.status, "Failed");
    EXPECT_EQ (main->setup.logText, "Refresh cancelled.");
    EXPECT_TRUE (main->setup.needsFirstRefresh);
    EXPECT_FALSE (main->setup.busy);
}

// The reports are posted by the refresher's thread; those still queued when the component goes
// must find nothing to call.
TEST_F (MainComponentRefreshTest, ReportsArrivingAfterTheComponentIsGoneDoNothing)
{
    putTool ("for i in 1 2 3 4 5 6 7 8 9; do echo \"@PROGRESS $i$i Step\"; done\n" + waitForRelease);
    start();
    main->setup.onRefresh (false);
    ASSERT_TRUE (dispatchUntil ([this] { return main->setup.progress > 0.0; }));
    juce::Thread::sleep (100); // the other progress lines are posted by now, undelivered

    main = nullptr; // stops the refresher, which kills the tool and posts its finish
    EXPECT_TRUE (deliverPostedMessages());
}
} // namespace
