/*
 * Takes a non-blocking exclusive flock on a per-user lock file in the constructor and keeps its
 * descriptor open until destruction, so the lock lasts exactly as long as the object.
 * defaultLockFile picks which file to use.
 */
#include "app/vesk-rack-app/controller/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    // The folder is made first because O_CREAT creates only the file. If making the folder fails,
    // that shows up as the open below failing.
    lockFile.getParentDirectory().createDirectory();

    // Close-on-exec: a child such as the refresh tool must not inherit the descriptor, or it would keep
    // holding the lock after this process is gone.
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        juce::Logger::writeToLog ("Vesk Rack: cannot open the instance lock " + lockFile.getFullPathName()
                                  + ": " + juce::String (std::strerror (errno)));
        held = true;
        return;
    }

    int result = 0;
    // Retried only when a signal interrupts the call. Another holder makes flock fail with a
    // different errno, which ends the loop with result non-zero.
    do
        result = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    held = result == 0;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File InstanceLock::defaultLockFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    // A relative or missing XDG_RUNTIME_DIR is ignored, and the application-data folder is used
    // instead.
    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile ("vesk-rack.lock");

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("VeskRack")
        .getChildFile ("instance.lock");
}
