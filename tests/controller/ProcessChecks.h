#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/types.h>

/** True while the process has an entry at all, a zombie included. */
inline bool processExists (pid_t pid)
{
    return std::filesystem::exists ("/proc/" + std::to_string (pid));
}

/** True while the process runs: a zombie has ended (its reaping is its parent's business). */
inline bool processRuns (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (stat, text))
        return false;
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

/** Reads a process id the way a test tool wrote it into a file. */
inline pid_t pidFromFile (const std::filesystem::path& file)
{
    std::ifstream stream (file);
    pid_t pid = -1;
    stream >> pid;
    return pid;
}
