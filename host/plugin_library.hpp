#pragma once

#include <memory>
#include <string>

#include "platform/audiounit/audio_unit.hpp"

namespace ombrithal::host {

// A plug-in library opened with dlopen. It stays loaded while this object lives; close every instance first.
class PluginLibrary {
public:
    // Null with a reason in `error` when the file cannot be loaded.
    static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The exported factory "<name>_Factory" and entry "<name>_Entry"; null when missing.
    AudioComponentFactoryFunction factory(const std::string& name) const;
    ComponentEntryFunction entry(const std::string& name) const;
    const std::string& path() const { return mPath; }

    // Where the Ombrithal plug-in is: $OMBRITHAL_PLUGIN, else next to this program's build tree.
    static std::string defaultPath();

private:
    PluginLibrary(void* handle, std::string path) : mHandle(handle), mPath(std::move(path)) {}
    void* mHandle;
    std::string mPath;
};

}  // namespace ombrithal::host
