#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ombrithal::host {

// `ombrithal-host editor [--png FILE] [--scale S] [Name=value ...] [--state FILE] [IN]`.
// The plug-in starts from the state FILE (as `ombrithal-host state save` writes it) when given, then takes
// the settings, as `render` does. With --png: draws the plug-in's editor without a window at editor scale S
// (1 when not given) into FILE and exits, as a user sees it a moment after opening (the status line filled;
// with IN, the display showing the spectrum of IN's end after IN has played through the plug-in). Otherwise
// opens the editor in a window and, until the window is closed, plays IN (or the dry phrase) in a loop
// through the plug-in on an audio thread paced in real time, with no sound device. Returns the process exit
// status.
int editorCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

}  // namespace ombrithal::host
