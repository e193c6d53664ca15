#pragma once
// The plugin folder: as Avisynth imports the .avsi files of its plugin
// folder before each script, the engine imports those of its own, so that
// functions kept there are at every script's hand.

#include <string>
#include <vector>

namespace qavs {

// $QUELLMARK_AVISYNTH_PLUGINS when set, else "quellmark/avisynth" in the
// user's configuration folder ($XDG_CONFIG_HOME when absolute, else
// ~/.config), made empty when missing (each new folder with mode 0700).
// "" when there is no such folder.
std::string PluginFolder();

// The .avsi files directly in Folder (the extension in any letter case),
// sorted by name; none when Folder cannot be read.
std::vector<std::string> PluginScripts(const std::string& Folder);

} // namespace qavs
