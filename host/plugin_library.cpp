#include "host/plugin_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ombrithal::host {

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::not_found) {
        error = "no plug-in at " + path + ": the file does not exist";
        return nullptr;
    }
    if (type != std::filesystem::file_type::regular) {
        error = path + " is not a plug-in: not a file";
        return nullptr;
    }
    // A name without a folder would send dlopen searching the system's library path; the user means this
    // file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Local symbols: two plug-ins never see each other's internals. A plug-in keeps process-wide caches (FFT
    // plans, toolkit state) for the life of the process, so its code and data stay mapped after dlclose.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* reason = dlerror();
        error = path + " is not a plug-in this host can load (" + (reason ? reason : "no reason given") + ")";
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path));
}

PluginLibrary::~PluginLibrary() { dlclose(mHandle); }

AudioComponentFactoryFunction PluginLibrary::factory(const std::string& name) const {
    return reinterpret_cast<AudioComponentFactoryFunction>(dlsym(mHandle, (name + "_Factory").c_str()));
}

ComponentEntryFunction PluginLibrary::entry(const std::string& name) const {
    return reinterpret_cast<ComponentEntryFunction>(dlsym(mHandle, (name + "_Entry").c_str()));
}

std::string PluginLibrary::defaultPath() {
    if (const char* env = std::getenv("OMBRITHAL_PLUGIN"); env && *env) return env;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto candidate = self.parent_path().parent_path() / "plugin" / "Ombrithal.so";
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    return "Ombrithal.so";
}

}  // namespace ombrithal::host
