// The refresher run against fake refresh tools: small shell scripts put where it looks for the
// tool, some of which wait for the test to release them so that what happens while the tool still
// runs can be seen.
#include "app/vesk-rack-app/controller/LibraryRefresher.h"
#include "tests/controller/MessageLoop.h"
#include "tests/controller/ProcessChecks.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// One onProgress call as recorded; the tool's percent arrives as a fraction, so a report of 10 is
// recorded as 0.1.
struct Progress
{
    double fraction;
    juce::String message;
};

// One onFinished call: the log text handed over and whether the run counts as a success.
struct Finished
{
    juce::String text;
    bool ok;
};

juce::File fileOf (const fs::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

// Compares recorded reports with expected ones in order. Fractions are compared within 1e-9
// because percent over 100 is not exact in binary. The context names the case in any failure
// message.
void expectProgress (const std::vector<Progress>& seen, const std::vector<Progress>& expected, const std::string& context)
{
    ASSERT_EQ (seen.size(), expected.size()) << context;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_NEAR (seen[i].fraction, expected[i].fraction, 1e-9) << context;
        EXPECT_EQ (seen[i].message, expected[i].message) << context;
    }
}

// A tool that holds on until the test creates "release" in the library folder (its first argument).
const std::string waitForRelease = "while [ ! -e \"$1/release\" ]; do sleep 0.02; done\n";
// The folder of the tool itself, where a tool leaves notes for the test.
const std::string toolFolder = "\"$(dirname \"$0\")\"";

// Each test gets a scratch program folder where the fake tool goes, a library folder, and a
// refresher that looks for its tool in the program folder; progress and finished record every
// callback in the order it arrives.
class LibraryRefresherTest : public ::testing::Test
{
protected:
    LibraryRefresherTest()
    {
        fs::create_directories (programFolder);
        fs::create_directories (library);
        // Reports reach these lambdas as posted messages, which is why the tests run the message
        // loop before they read the vectors.
        refresher.onProgress = [this] (double fraction, const juce::String& message) { progress.push_back ({ fraction, message }); };
        refresher.onFinished = [this] (const juce::String& text, bool ok) { finished.push_back ({ text, ok }); };
    }

    /** The fake tool beside the program: a shell script with this body. */
    void putTool (const std::string& body, mode_t mode = 0755)
    {
        // The body gets a shell interpreter line. The mode defaults to executable, and the
        // launch-failure test writes its own files with other modes.
        const auto tool = putFile (programFolder / "vesk-refresh", "#!/bin/sh\n" + body);
        ::chmod (tool.c_str(), mode);
    }

    // The library is passed as a full path string, so the root the tool receives must equal
    // library.string().
    void startRefresh (bool assetsOnly = false) { refresher.start (assetsOnly, fileOf (library).getFullPathName()); }
    // Creating this file lets a tool that loops in waitForRelease go on.
    void release() { putFile (library / "release", ""); }
    // Runs the message loop until at least count finished reports have arrived; returns false if
    // timeoutMs passes first.
    bool waitForFinished (size_t count = 1, int timeoutMs = 5000)
    {
        return dispatchUntil ([this, count] { return finished.size() >= count; }, timeoutMs);
    }
    // Reads a file that a tool wrote beside itself through toolFolder.
    std::string note (const std::string& name) const { return readWholeFile (programFolder / name); }

    void expectOneFinished (const juce::String& text, bool ok)
    {
        ASSERT_EQ (finished.size(), 1u);
        EXPECT_EQ (finished[0].text, text);
        EXPECT_EQ (finished[0].ok, ok);
    }

    // The GUI initialiser sets up the message loop through which the refresher's reports are
    // delivered.
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchFolder scratch;
    const fs::path programFolder = scratch / "program";
    // Spaces and a non-ASCII letter: the root must reach the tool as one argument, unchanged.
    const fs::path library = scratch / "My Library \xc3\xbc";
    std::vector<Progress> progress;
    std::vector<Finished> finished;
    // Declared last, so it is built after the folders and the initialiser and destroyed before
    // them.
    LibraryRefresher refresher { fileOf (programFolder) };
};
} // namespace

TEST_F (LibraryRefresherTest, ReportsProgressWhileTheToolStillRuns)
{
    // The tool prints one report and then blocks, so the report can be seen arriving while the
    // refresh still runs.
    putTool ("echo '@PROGRESS 10 Scanning plug-ins'\n" + waitForRelease + "echo 'Index written'\n");

    startRefresh();
    // isRefreshing is already true straight after start, before any output.
    EXPECT_TRUE (refresher.isRefreshing());
    ASSERT_TRUE (dispatchUntil ([this] { return ! progress.empty(); }));
    EXPECT_TRUE (finished.empty());
    expectProgress (progress, { { 0.1, "Scanning plug-ins" } }, "before release");

    release();
    ASSERT_TRUE (waitForFinished());
    // The log holds only the lines that are not reports, each ending in a line feed.
    expectOneFinished ("Index written\n", true);
    EXPECT_FALSE (refresher.isRefreshing());
}

// The scripts split their output across reads with sleeps, so a line, and even a multibyte
// character cut between its bytes, arrive in pieces that the refresher must join.
TEST_F (LibraryRefresherTest, CutsTheOutputIntoLinesWhereverTheReadsEnd)
{
    struct Case
    {
        const char* name;
        std::string script;
        const char* log;
        std::vector<Progress> progress;
    };
    // First case traced: CR LF ends a line like LF, empty lines are dropped, "sec" and "ond" join
    // into one line, the upper-case report becomes 0.5, the lower-case one stays in the log, and
    // the last line gets a line feed added.
    const std::vector<Case> cases {
        { "CR LF, empty lines, a line and a character cut between reads, a last line without line feed",
          "printf 'first\\r\\n\\r\\n\\nsec'\nsleep 0.2\nprintf 'ond\\ncaf\\303'\nsleep 0.2\n"
          "printf '\\251 cr\\303\\250me\\n@PROGRESS 50 half way\\r\\n\\n@progress 60 not a report\\nlast line'\n",
          "first\nsecond\ncaf\xc3\xa9 cr\xc3\xa8me\n@progress 60 not a report\nlast line\n",
          { { 0.5, "half way" } } },
        { "a progress report as the last line without line feed",
          "printf 'only\\n@PROGRESS 100 Done'\n", "only\n", { { 1.0, "Done" } } },
    };

    for (const auto& c : cases)
    {
        progress.clear();
        finished.clear();
        putTool (c.script);
        // Each case writes a new tool and starts a new run; progress and finished were cleared
        // first, so the checks see only this case's reports.
        startRefresh();
        ASSERT_TRUE (waitForFinished()) << c.name;
        expectOneFinished (juce::String::fromUTF8 (c.log), true);
        expectProgress (progress, c.progress, c.name);
    }
}

// emitLine is called directly, with no tool, to check how one line is parsed: report lines go to
// onProgress, other lines are appended to the log with a line feed.
TEST_F (LibraryRefresherTest, ReadsEachLineByTheProgressProtocol)
{
    struct Case
    {
        const char* line;
        std::vector<Progress> progress;
        const char* log;
    };
    // Percent is clamped to 0..100, so 150 and a number too large give 1.0 and -5 gives 0.0. A
    // non-numeric value gives 0.0. Spaces before the number are skipped, and only the one space
    // after it is removed from the message. Only the exact upper-case tag followed by something
    // counts, and an empty line goes nowhere.
    const std::vector<Case> cases {
        { "@PROGRESS 42 two words", { { 0.42, "two words" } }, "" },
        { "@PROGRESS 150 over", { { 1.0, "over" } }, "" },
        { "@PROGRESS -5 under", { { 0.0, "under" } }, "" },
        { "@PROGRESS abc", { { 0.0, "" } }, "" },
        { "@PROGRESS    7", { { 0.07, "" } }, "" },
        { "@PROGRESS 30  two  spaces", { { 0.3, " two  spaces" } }, "" },
        { "@PROGRESS 99999999999999999999999 huge", { { 1.0, "huge" } }, "" },
        { "@progress 42 lower case", {}, "@progress 42 lower case\n" },
        { "@PROGRESS", {}, "@PROGRESS\n" },
        { "Scanning Test Synth", {}, "Scanning Test Synth\n" },
        { "", {}, "" },
    };

    for (const auto& c : cases)
    {
        progress.clear();
        juce::String log;
        refresher.emitLine (c.line, log);
        // The progress callback is posted, so the loop must run once before progress is checked.
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (log, c.log) << c.line;
        expectProgress (progress, c.progress, c.line);
    }
}

TEST_F (LibraryRefresherTest, CancelKillsTheToolAndWhatItStartedWithinASecond)
{
    // The tool writes its own pid and the pid of a background sleep it starts, so the test can
    // check that cancelling ends both.
    putTool ("echo $$ > " + toolFolder + "/tool.pid\n"
             "sleep 30 &\n"
             "echo $! > " + toolFolder + "/child.pid\n"
             "echo '@PROGRESS 5 Working'\n"
             "wait\n");
    startRefresh();
    ASSERT_TRUE (dispatchUntil ([this] { return ! progress.empty(); }));
    const auto tool = pidFromFile (programFolder / "tool.pid");
    const auto child = pidFromFile (programFolder / "child.pid");

    const auto began = juce::Time::getMillisecondCounter();
    // This is the cancel request; the refresher must end the tool and report within one second.
    refresher.signalThreadShouldExit();
    ASSERT_TRUE (waitForFinished (1, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - began, 1000u);

    expectOneFinished ("Refresh cancelled.", false);
    // processExists also sees a zombie, so this passes only if the tool was reaped as well as
    // killed.
    EXPECT_FALSE (processExists (tool)) << "the tool is still there, running or as a zombie";
    // The child is polled for up to a second with processRuns, as it need not be gone at the
    // moment the cancel is reported.
    EXPECT_TRUE (dispatchUntil ([child] { return ! processRuns (child); }, 1000)) << "the tool's child still runs";
}

TEST_F (LibraryRefresherTest, ReportsAMissingTool)
{
    // No putTool here, so the program folder holds no tool.
    startRefresh();
    ASSERT_TRUE (waitForFinished());
    expectOneFinished ("Could not find the vesk-refresh tool next to the app.", false);
}

TEST_F (LibraryRefresherTest, ReportsAToolThatCannotBeLaunched)
{
    // The first script lacks execute permission; the second is executable but has no interpreter
    // line. Both must fail to launch.
    const std::vector<std::pair<const char*, mode_t>> cases { { "#!/bin/sh\necho hello\n", 0644 },
                                                                { "plain words, no program\n", 0755 } };
    for (const auto& [text, mode] : cases)
    {
        finished.clear();
        const auto tool = putFile (programFolder / "vesk-refresh", text);
        ::chmod (tool.c_str(), mode);
        startRefresh();
        ASSERT_TRUE (waitForFinished()) << text;
        expectOneFinished ("Failed to launch vesk-refresh.", false);
    }
}

TEST_F (LibraryRefresherTest, AFailingToolReportsItsLogAsAFailure)
{
    // Exit code 3 makes the run a failure. The text written to standard error ends up in the log,
    // while the report made before the exit still arrives.
    putTool ("echo '@PROGRESS 40 Scanning'\necho 'Scan failed: Broken.vst3' >&2\nexit 3\n");

    startRefresh();
    ASSERT_TRUE (waitForFinished());
    expectOneFinished ("Scan failed: Broken.vst3\n", false);
    expectProgress (progress, { { 0.4, "Scanning" } }, "failing tool");
}

TEST_F (LibraryRefresherTest, PassesTheLibraryRootAsOneArgument)
{
    // The tool writes its own path and then each argument in brackets, one per line, so any
    // splitting or re-encoding of the root shows in the file.
    putTool ("printf '[%s]\\n' \"$0\" \"$@\" > " + toolFolder + "/args\n");
    const auto toolLine = "[" + (programFolder / "vesk-refresh").string() + "]\n";
    const auto rootLine = "[" + library.string() + "]\n";

    for (const bool assetsOnly : { false, true })
    {
        finished.clear();
        startRefresh (assetsOnly);
        ASSERT_TRUE (waitForFinished());
        // Expected: the tool's path, the root as one argument, and --assets-only only when it was
        // asked for.
        EXPECT_EQ (note ("args"), toolLine + rootLine + (assetsOnly ? "[--assets-only]\n" : "")) << assetsOnly;
    }
}

TEST_F (LibraryRefresherTest, IgnoresASecondStartWhileRefreshing)
{
    putTool ("echo run >> " + toolFolder + "/runs\n"
             "printf '[%s]\\n' \"$@\" > " + toolFolder + "/args\n"
             + waitForRelease);

    startRefresh (false);
    // The second start comes while the first tool waits and carries other arguments, so a second
    // run would show in both notes.
    refresher.start (true, fileOf (scratch / "elsewhere").getFullPathName());
    release();
    ASSERT_TRUE (waitForFinished());
    // Waits 300 ms for a second report that must not come.
    EXPECT_FALSE (waitForFinished (2, 300)) << "a second refresh ran";

    EXPECT_EQ (note ("runs"), "run\n");
    EXPECT_EQ (note ("args"), "[" + library.string() + "]\n");
}

// Checks that isRefreshing is already false when onFinished runs, even though the thread that sent
// the report is still alive, and that a start made from inside onFinished begins a new run at
// once.
TEST_F (LibraryRefresherTest, IsIdleAsSoonAsItsFinishedReportArrives)
{
    // A refresher whose thread stays on after its report until it is told to stop, so every
    // report arrives while the thread that sent it still runs.
    struct LingeringRefresher : LibraryRefresher
    {
        using LibraryRefresher::LibraryRefresher;
        // Stops the thread here before the base class is torn down, because run keeps looping
        // until it is told to exit.
        ~LingeringRefresher() override { stopThread (5000); }
        void run() override
        {
            LibraryRefresher::run();
            while (! threadShouldExit())
                wait (5);
        }
    };

    putTool ("echo ok\n");
    constexpr size_t runs = 3;
    LingeringRefresher lingering { fileOf (programFolder) };
    std::vector<bool> refreshingWhenReported, refreshingAfterRestart;
    // Records the state at each report and starts again from inside the callback until runs
    // reports have come.
    lingering.onFinished = [&] (const juce::String& text, bool ok)
    {
        finished.push_back ({ text, ok });
        refreshingWhenReported.push_back (lingering.isRefreshing());
        // Started again from the report itself, as the next tap on a refresh button could be.
        if (finished.size() < runs)
        {
            lingering.start (false, fileOf (library).getFullPathName());
            refreshingAfterRestart.push_back (lingering.isRefreshing());
        }
    };

    lingering.start (false, fileOf (library).getFullPathName());
    ASSERT_TRUE (waitForFinished (runs));
    for (const auto& report : finished)
        EXPECT_TRUE (report.ok && report.text == "ok\n");
    // With runs = 3: three reports, each seen with the refresher idle, and two restarts, each seen
    // as refreshing straight away.
    EXPECT_EQ (refreshingWhenReported, std::vector<bool> (runs, false));
    EXPECT_EQ (refreshingAfterRestart, std::vector<bool> (runs - 1, true));
}

// Runs the built tool against an empty scratch library and is skipped when the tool is not built.
// Progress must never fall and must end at exactly 1.0, and the index file must be written.
TEST (LibraryRefresherWithTheRealTool, BuildsTheLibraryAndReportsItsProgress)
{
    if (! juce::File (VESK_BIN_DIR).getChildFile ("vesk-refresh").existsAsFile())
        GTEST_SKIP() << "the refresh tool is not built";
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchFolder scratch;
    // No plug-in or artwork folder of the machine leaks in.
    ::setenv ("VESK_REFRESH_VST3_PATH", (scratch / "no-plugins").c_str(), 1);
    ::unsetenv ("PUBLIC");
    ::unsetenv ("USERPROFILE");

    LibraryRefresher refresher;  // looks beside this test program, as the application does
    std::vector<double> fractions;
    std::vector<Finished> finished;
    refresher.onProgress = [&] (double fraction, const juce::String&) { fractions.push_back (fraction); };
    refresher.onFinished = [&] (const juce::String& text, bool ok) { finished.push_back ({ text, ok }); };

    refresher.start (false, fileOf (scratch / "VeskLibrary").getFullPathName());
    // Up to 30 seconds, since the real tool does real work.
    ASSERT_TRUE (dispatchUntil ([&] { return ! finished.empty(); }, 30000));
    EXPECT_TRUE (finished[0].ok) << finished[0].text;
    ASSERT_FALSE (fractions.empty());
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_TRUE (fs::exists (scratch / "VeskLibrary/index/browser-index.json"));
    ::unsetenv ("VESK_REFRESH_VST3_PATH");
}

// ---------------------------------------------------------------------------------------------
// Finding the tool

namespace
{
// Walks from the folder up to the root and returns true if any folder on the way is group- or
// world-writable; the loop ends at the root because the root is its own parent.
bool othersCanWriteAbove (fs::path folder)
{
    for (; folder != folder.parent_path(); folder = folder.parent_path())
        if ((fs::status (folder).permissions() & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none)
            return true;
    return false;
}

/** Gives the folder and everything in it the modes a umask of 022 gives: writable by us alone. */
void makeOnlyOurs (const fs::path& top)
{
    // The top folder and every entry below get mode 0755. Links are skipped because setting
    // permissions on a link would change its target.
    fs::permissions (top, fs::perms (0755));
    for (const auto& entry : fs::recursive_directory_iterator (top))
        if (! entry.is_symlink())
            fs::permissions (entry.path(), fs::perms (0755));
}
} // namespace

TEST (LibraryRefresherFindTool, FindsTheToolBesideTheRunningProgram)
{
    const auto tool = juce::File (VESK_BIN_DIR).getChildFile ("vesk-refresh");
    if (! tool.existsAsFile())
        GTEST_SKIP() << "the refresh tool is not built";
    // The tool is expected in VESK_BIN_DIR, the folder this test program runs from.
    EXPECT_EQ (LibraryRefresher::findTool(), tool);
}

// findToolFrom searches upward from the program folder, where work/build/bin is nearer than
// base/build/bin. Each case makes the near copy writable by others, owned by someone else or
// reached through a shared folder, and then expects the far copy instead.
TEST (LibraryRefresherFindTool, FallbackSkipsACopyAnotherUserCouldHavePlaced)
{
    // Inside the build folder, away from the shared temporary folder.
    const auto base = fs::path (VESK_BIN_DIR).parent_path() / ("fallback-tree-" + std::to_string (::getpid()));
    // The far copy has to pass the same checks, so the test needs a base that no other user can
    // write above.
    if (othersCanWriteAbove (base.parent_path()))
        GTEST_SKIP() << "the build folder lies in a folder that others can write to";
    ScratchFolder elsewhere;  // in the shared temporary folder

    struct Case
    {
        const char* name;
        std::function<void (const fs::path& nearTool)> stage;
        bool nearTaken;
    };
    const auto addPermission = [] (const fs::path& path, fs::perms extra) { fs::permissions (path, extra, fs::perm_options::add); };
    // Three parents up from work/build/bin/vesk-refresh is work, the folder the search starts
    // from.
    std::vector<Case> cases {
        { "every folder ours", [] (const fs::path&) {}, true },
        { "the searched folder world-writable",
          [&] (const fs::path& t) { addPermission (t.parent_path().parent_path().parent_path(), fs::perms::others_write); }, false },
        { "the tool's folder group-writable", [&] (const fs::path& t) { addPermission (t.parent_path(), fs::perms::group_write); }, false },
        { "the tool writable by others", [&] (const fs::path& t) { addPermission (t, fs::perms::others_write); }, false },
        { "the build folder a link into the temporary folder",
          [&elsewhere] (const fs::path& t)
          {
              // work/build is replaced by a link to a copy in the shared temporary folder whose
              // own modes are all ours, so only the path through the link can rule it out.
              const auto build = t.parent_path().parent_path();
              fs::remove_all (build);
              putFile (elsewhere / "build/bin/vesk-refresh", "#!/bin/sh\n");
              makeOnlyOurs (elsewhere / "build");
              fs::create_directory_symlink (elsewhere / "build", build);
          },
          false },
    };
    // Handing a file to another user takes root.
    if (::geteuid() == 0)
        cases.push_back ({ "the tool owned by another user",
                           [] (const fs::path& t) { ASSERT_EQ (::chown (t.c_str(), 4242, static_cast<gid_t> (-1)), 0); }, false });

    // Each case builds the tree again: both copies and the program folder with only our write
    // permission, before the case changes one thing.
    for (const auto& c : cases)
    {
        fs::remove_all (base);
        fs::remove_all (elsewhere / "build");
        const auto farTool = putFile (base / "build/bin/vesk-refresh", "#!/bin/sh\n");
        const auto nearTool = putFile (base / "work/build/bin/vesk-refresh", "#!/bin/sh\n");
        fs::create_directories (base / "work/program");
        // This runs before stage, so the permission or link that stage adds is the only thing that
        // differs between cases.
        makeOnlyOurs (base);
        c.stage (nearTool);

        const auto found = LibraryRefresher::findToolFrom (fileOf (base / "work/program"));
        EXPECT_EQ (found, fileOf (c.nearTaken ? nearTool : farTool)) << c.name;
    }
    fs::remove_all (base);
}

// A candidate under a shared, writable temporary folder is never taken, whether it is a plain file
// or a link to the real built tool.
TEST (LibraryRefresherFindTool, FallbackInTheSharedTemporaryFolderIsNeverRun)
{
    ScratchFolder scratch;
    if (! othersCanWriteAbove (scratch.path))
        GTEST_SKIP() << "the temporary folder is not shared";
    const auto candidate = scratch / "build/bin/vesk-refresh";
    const fs::path builtTool = VESK_BIN_DIR "/vesk-refresh";

    for (const bool asLink : { false, true })
    {
        fs::remove_all (scratch / "build");
        if (asLink && fs::exists (builtTool))
        {
            // Whoever can write there could point a link at any program of ours.
            fs::create_directories (candidate.parent_path());
            fs::create_symlink (builtTool, candidate);
        }
        else
        {
            putFile (candidate, "#!/bin/sh\n");
        }
        fs::create_directories (scratch / "program");
        // Everything inside the scratch folder is made ours, so only the writable temporary folder
        // above it can lead to the rejection.
        makeOnlyOurs (scratch.path);

        // An empty juce::File means that no tool was found.
        EXPECT_EQ (LibraryRefresher::findToolFrom (fileOf (scratch / "program")), juce::File()) << asLink;
    }
}
