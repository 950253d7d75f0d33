#pragma once

#include <string>

namespace iplug {

// The folder where applications keep per-user (or, with isSystem, machine-wide) data files. On this platform
// the user folder is $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share. The text is left
// empty when neither gives an absolute path: callers must never fall back to the current directory.
void AppSupportPath(std::string& path, bool isSystem = false);

}  // namespace iplug
