/*
 * Reads the command line, picks the plug-in file and one command, and either hands the command's
 * own arguments to its handler or, for info and params, opens the plug-in here and prints from it.
 * Every failure of the command line itself ends with the usage text on standard error and exit
 * status 2; a plug-in that cannot be opened ends with status 1.
 */
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands.hpp"
#include "host/editor_command.hpp"
#include "host/plugin_library.hpp"
#include "host/render.hpp"

namespace {

constexpr const char* kUsage =
    "usage: ombrithal-host [--plugin FILE] info|params|render|state|phrase|editor ...\n"
    "  info    name, maker, version, codes, channel configurations, latency and tail\n"
    "  params [--names]\n"
    "          the parameters: name, range, default, unit, the current value and what a bare number sets;\n"
    "          with --names, only the names, one a line\n"
    "  render IN OUT [Name=value[@seconds] ...] [--state FILE] [--block N] [--rate R] [--tempo BPM]\n"
    "         [--meter N/D] [--]\n"
    "          renders an audio file through the plug-in, tail included (render --help tells more)\n"
    "  state save FILE [Name=value ...]\n"
    "          writes the plug-in's state with those settings\n"
    "  phrase FILE\n"
    "          writes a short dry phrase to try the reverb on\n"
    "  editor [--png FILE] [--scale S] [Name=value ...] [--state FILE] [IN]\n"
    "          draws the editor into FILE, or opens it in a window while IN (or the phrase) plays\n";

// With a name, the refused argument is reported before the usage text. Status 2 separates a bad
// command line from a failed command.
int usage(const std::string& unknown = {}) {
    if (!unknown.empty()) std::cerr << "ombrithal-host: unknown argument '" << unknown << "'\n";
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = ombrithal::host::PluginLibrary::defaultPath();
    std::string command;
    bool namesOnly = false;
    std::vector<std::string> rest;  // the arguments of render, state, phrase and editor
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Once a command other than info or params is named, every later argument goes to that
        // command untouched, including --help and --plugin. So `--plugin FILE` must come before
        // such a command, while info and params still accept it after them.
        if (!command.empty() && command != "info" && command != "params") {
            rest.push_back(a);
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--plugin") {
            if (i + 1 == argc) {
                std::cerr << "ombrithal-host: --plugin takes the plug-in's file\n";
                return 2;
            }
            pluginPath = argv[++i];
        } else if (command == "params" && a == "--names") {
            namesOnly = true;
        } else if (command.empty() && a[0] != '-') {
            command = a;
        } else {
            return usage(a);
        }
    }
    if (command == "render") return ombrithal::host::renderCommand(pluginPath, rest, std::cout, std::cerr);
    if (command == "state") return ombrithal::host::stateCommand(pluginPath, rest, std::cout, std::cerr);
    // The phrase is written without the plug-in, so it gets no plug-in path.
    if (command == "phrase") return ombrithal::host::phraseCommand(rest, std::cout, std::cerr);
    if (command == "editor") return ombrithal::host::editorCommand(pluginPath, rest, std::cout, std::cerr);
    if (command.empty()) return usage();
    // A name that is none of the six commands is reported as the unknown argument.
    if (command != "info" && command != "params") return usage(command);

    std::string error;
    ombrithal::host::OpenPlugin plugin;
    // Only info and params open the plug-in here; the other commands open it themselves from
    // pluginPath.
    if (!ombrithal::host::openPlugin(pluginPath, plugin, error)) {
        std::cerr << "ombrithal-host: " << error << "\n";
        return 1;
    }
    auto& unit = *plugin.unit;
    const int result = command == "info" ? ombrithal::host::printInfo(unit, std::cout, std::cerr)
                       : namesOnly       ? ombrithal::host::printParamNames(unit, std::cout, std::cerr)
                                         : ombrithal::host::printParams(unit, std::cout, std::cerr);
    plugin.unit.reset();  // close before the library goes
    return result;
}
