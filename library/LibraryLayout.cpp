#include "library/LibraryLayout.h"

#include <system_error>

namespace vesk::library
{
LibraryLayout::LibraryLayout (const std::filesystem::path& rootPath)
    : root (rootPath),
      presets (rootPath / "presets"),
      templates (rootPath / "templates"),
      pluginStates (rootPath / "plugin-states"),
      assets (rootPath / "assets"),
      index (rootPath / "index"),
      registry (rootPath / "registry")
{
}

void ensureLibraryDirectories (const std::filesystem::path& root)
{
    const LibraryLayout layout (root);

    // "assets" comes into being as the parent of "plugins". A folder that cannot be made must not
    // stop the others: the refresh tool reports the missing files later, when it writes them.
    const std::filesystem::path folders[] = { layout.presets, layout.templates, layout.pluginStates,
                                              layout.assets / "plugins", layout.index, layout.registry };
    for (const auto& folder : folders)
    {
        std::error_code ignored;
        std::filesystem::create_directories (folder, ignored);
    }
}
} // namespace vesk::library
