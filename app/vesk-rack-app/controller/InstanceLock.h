#pragma once

#include <juce_core/juce_core.h>

/** The single-instance rule on Linux: an exclusive lock on a file of the user's own, held for the
    life of the process and dropped by the kernel however the process ends.
    JUCE's check locks a file in /var/tmp that every user shares, so one user's program (or a file
    another user planted there) could keep a second user's program from starting, and two test runs
    with separate home folders would block each other. */
class InstanceLock
{
public:
    /** Tries the lock at once; never waits. */
    explicit InstanceLock (const juce::File& lockFile);
    ~InstanceLock();

    /** True when this process holds the lock: no other instance of the user's runs. A lock file that
        cannot be opened at all counts as held, so a broken folder never keeps the program from starting. */
    bool isHeld() const { return held; }

    /** "vesk-rack.lock" in the user's runtime folder ($XDG_RUNTIME_DIR), else "instance.lock" in the
        program's application-data folder "VeskRack". */
    static juce::File defaultLockFile();

private:
    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
