#pragma once

#include "tools/vesk-refresh/RefreshOutput.h"

#include <filesystem>

namespace vesk::refresh
{
/** One refresh of the library at `root`: folders, plug-in scan and registry (skipped when
    `assetsOnly`), artwork, both indexes. Every file is replaced whole, so a refresh that is killed
    or fails leaves the previous files readable. Returns 0 when every file was written and read
    back, else 1 after a "Refresh failed: ..." line. */
int runRefresh (const std::filesystem::path& root, bool assetsOnly, RefreshOutput& output);
} // namespace vesk::refresh
