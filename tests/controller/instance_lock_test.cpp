/*
 * Checks the instance lock on its file. A second lock on the same file fails while the first one
 * lives, and succeeds once the first is destroyed. A lock file that cannot be opened still counts
 * as held and logs one line. The default file is in the runtime folder, or in the config folder
 * when the runtime variable is empty, relative or names a folder that does not exist.
 */
#include "app/vesk-rack-app/controller/InstanceLock.h"
#include "tests/controller/ControllerFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace controllertest;

TEST (InstanceLock, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    ScratchFolder scratch;
    const auto file = fileOf (scratch / "run" / "vesk-rack.lock");

    auto first = std::make_unique<InstanceLock> (file);
    EXPECT_TRUE (first->isHeld());
    EXPECT_TRUE (file.existsAsFile()); // the folder is made when missing
    EXPECT_FALSE (InstanceLock (file).isHeld());

    // Resetting the pointer destroys the first lock, which must let go of the file so that the
    // next lock is held.
    first = nullptr;
    EXPECT_TRUE (InstanceLock (file).isHeld());
}

TEST (InstanceLock, ALockFileThatCannotBeOpenedNeverKeepsTheProgramFromStarting)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CapturingLogger log;
    ScratchFolder scratch;
    std::filesystem::create_directories (scratch / "vesk-rack.lock"); // a folder where the file belongs

    EXPECT_TRUE (InstanceLock (fileOf (scratch / "vesk-rack.lock")).isHeld());
    const auto lines = log.taken();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("Vesk Rack: cannot open the instance lock ")) << lines[0];
}

TEST (InstanceLock, LivesInTheUsersRuntimeFolderElseInTheProgramsConfigFolder)
{
    ScratchFolder scratch;
    std::filesystem::create_directories (scratch / "run");
    // JUCE 7 takes the application-data folder as ~/.config whatever XDG_CONFIG_HOME says.
    ScopedEnvironment home ("HOME", (scratch / "home").string());
    {
        ScopedEnvironment runtime ("XDG_RUNTIME_DIR", (scratch / "run").string());
        EXPECT_EQ (InstanceLock::defaultLockFile(), fileOf (scratch / "run" / "vesk-rack.lock"));
    }
    // Each value is unusable in its own way: empty, not absolute, or naming a folder that does not
    // exist.
    for (const auto* unusable : { "", "relative/run", "/nonexistent/run" })
    {
        ScopedEnvironment runtime ("XDG_RUNTIME_DIR", unusable);
        EXPECT_EQ (InstanceLock::defaultLockFile(), fileOf (scratch / "home" / ".config" / "VeskRack" / "instance.lock")) << unusable;
    }
}
} // namespace
