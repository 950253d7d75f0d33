#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands.hpp"
#include "host/editor_command.hpp"
#include "host/plugin_library.hpp"
#include "host/render.hpp"

namespace {

int usage() {
    std::cerr << "usage: ombrithal-host [--plugin FILE] info|params|render|state|phrase|editor ...\n"
                 "  info    name, maker, version, codes, channel configurations, latency and tail\n"
                 "  params  the parameters: name, range, default, unit and the current value\n"
                 "  render IN OUT [Name=value[@seconds] ...] [--state FILE] [--block N] [--rate R]\n"
                 "          renders an audio file through the plug-in, tail included\n"
                 "  state save FILE [Name=value ...]\n"
                 "          writes the plug-in's state with those settings\n"
                 "  phrase FILE\n"
                 "          writes a short dry phrase to try the reverb on\n"
                 "  editor [--png FILE] [--scale S] [Name=value ...] [--state FILE] [IN]\n"
                 "          draws the editor into FILE, or opens it in a window while IN (or the phrase) plays\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = ombrithal::host::PluginLibrary::defaultPath();
    std::string command;
    std::vector<std::string> rest;  // the arguments of render, state and phrase
    for (int i = 1; i < argc; ++i) {
        if (!command.empty() && command != "info" && command != "params")
            rest.push_back(argv[i]);
        else if (!std::strcmp(argv[i], "--plugin") && i + 1 < argc)
            pluginPath = argv[++i];
        else if (command.empty() && argv[i][0] != '-')
            command = argv[i];
        else
            return usage();
    }
    if (command == "render") return ombrithal::host::renderCommand(pluginPath, rest, std::cout, std::cerr);
    if (command == "state") return ombrithal::host::stateCommand(pluginPath, rest, std::cout, std::cerr);
    if (command == "phrase") return ombrithal::host::phraseCommand(rest, std::cout, std::cerr);
    if (command == "editor") return ombrithal::host::editorCommand(pluginPath, rest, std::cout, std::cerr);
    if (command != "info" && command != "params") return usage();

    std::string error;
    auto library = ombrithal::host::PluginLibrary::load(pluginPath, error);
    if (!library) {
        std::cerr << "ombrithal-host: " << error << "\n";
        return 1;
    }
    OSStatus status = noErr;
    auto unit = ombrithal::host::AudioUnitInstance::open(library->factory("Ombrithal"), status);
    if (!unit) {
        std::cerr << "ombrithal-host: the plug-in could not be opened (status " << status << ")\n";
        return 1;
    }
    const int result = command == "info" ? ombrithal::host::printInfo(*unit, std::cout, std::cerr)
                                         : ombrithal::host::printParams(*unit, std::cout, std::cerr);
    unit.reset();  // close before the library goes
    return result;
}
