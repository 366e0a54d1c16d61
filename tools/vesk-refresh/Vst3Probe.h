#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::refresh
{
/** The tool's private argument: `vesk-refresh --probe-vst3 BUNDLE` lists the plug-ins of one
    bundle on standard output. The scan runs it in a child process per bundle, so that a plug-in
    that crashes or hangs while it loads takes only that child down. It reads the bundle and
    writes no file. */
inline constexpr const char* vst3ProbeArgument = "--probe-vst3";

/** Whether the probe may open `path`: an absolute path to an existing ".vst3" folder. */
bool isProbeableBundle (const std::string& path);

/** The probe's side: loads the bundle's module with standard output and error pointed at
    /dev/null, then writes what it found to the original standard output. It lives only while its
    standard input stays open (the scan holds the other end). Returns the exit code. */
int runVst3Probe (const std::string& bundle);

/** What a probe wrote; nothing when it is not a whole probe result. */
std::optional<std::vector<juce::PluginDescription>> readProbeResult (const std::string& text);
} // namespace vesk::refresh
