#include "tools/vesk-refresh/Vst3Probe.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vesk::refresh
{
namespace
{
constexpr const char* resultTag = "VST3_PROBE";

/** Plug-ins print banners and debug text while their modules load; none of it may pass for the
    result, so both standard streams point at /dev/null before any foreign code runs. */
bool silenceStandardStreams()
{
    const int nullDevice = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nullDevice < 0)
        return false;
    const bool silenced = ::dup2 (nullDevice, STDOUT_FILENO) >= 0 && ::dup2 (nullDevice, STDERR_FILENO) >= 0;
    ::close (nullDevice);
    return silenced;
}

/** A probe stuck in a plug-in must not outlive the scan that started it, also when that scan is
    killed (a cancelled refresh). The scan holds the other end of standard input until it ends;
    the end of input takes the probe down, with its process group when it leads one (as the scan
    starts it), so whatever the plug-in started goes too. */
void endWithTheScan()
{
    std::thread ([]
                 {
                     char byte = 0;
                     for (ssize_t count; (count = ::read (STDIN_FILENO, &byte, 1)) != 0;)
                         if (count < 0 && errno != EINTR)
                             break;
                     ::kill (::getpgrp() == ::getpid() ? 0 : ::getpid(), SIGKILL);
                 })
        .detach();
}

bool writeAll (int descriptor, const std::string& text)
{
    for (std::size_t written = 0; written < text.size();)
    {
        const auto count = ::write (descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t> (count);
    }
    return true;
}

std::string resultText (const juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    juce::XmlElement result (resultTag);
    for (const auto* description : descriptions)
        result.addChildElement (description->createXml().release());
    return result.toString().toStdString();
}

std::string pluginsOf (const std::string& bundle)
{
    // VST3 hosting needs JUCE's message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, juce::String::fromUTF8 (bundle.c_str()));
    return resultText (descriptions);
}
} // namespace

bool isProbeableBundle (const std::string& path)
{
    const std::filesystem::path bundle (path);
    std::error_code error;
    return bundle.is_absolute() && bundle.extension() == ".vst3" && std::filesystem::is_directory (bundle, error);
}

int runVst3Probe (const std::string& bundle)
{
    endWithTheScan();

    const int result = ::fcntl (STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (result < 0 || ! silenceStandardStreams())
        return 1;

    const bool written = writeAll (result, pluginsOf (bundle));
    ::close (result);
    return written ? 0 : 1;
}

std::optional<std::vector<juce::PluginDescription>> readProbeResult (const std::string& text)
{
    const auto document = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    if (document == nullptr || ! document->hasTagName (resultTag))
        return std::nullopt;

    std::vector<juce::PluginDescription> descriptions;
    for (const auto* element : document->getChildIterator())
    {
        juce::PluginDescription description;
        if (! description.loadFromXml (*element))
            return std::nullopt;
        descriptions.push_back (description);
    }
    return descriptions;
}
} // namespace vesk::refresh
