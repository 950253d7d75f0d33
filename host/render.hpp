#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/audio_file.hpp"
#include "host/audio_unit_instance.hpp"
#include "host/parameter_settings.hpp"
#include "host/plugin_library.hpp"

namespace ombrithal::host {

// The most frames the host asks for in one render call; longer host blocks are rendered in pieces.
inline constexpr uint32_t kRenderMaximumFrames = 4096;
// The tail is cut this far below full scale, so files do not end in seconds of silence.
inline constexpr double kTailFloorDb = -96.0;
// The transport a render states to the plug-in when the command line gives none (Sync counts with it).
inline constexpr double kDefaultTempo = 120.0;
inline constexpr int kDefaultMeterNumerator = 4;
inline constexpr int kDefaultMeterDenominator = 4;

struct RenderSettings {
    int block = 512;                   // host block, in frames
    std::optional<double> sampleRate;  // the rate the plug-in runs at; the input's own when not given
    std::optional<std::vector<uint8_t>> state;  // the plug-in's state chunk, restored before the settings
    std::vector<ParameterSetting>
        settings;  // before the start, or from the host's automation thread at their time
    std::function<void(double fraction)> progress;  // called now and then with the part rendered, 0..1
    double tempo = kDefaultTempo;                   // beats per minute
    int meterNumerator = kDefaultMeterNumerator;
    int meterDenominator = kDefaultMeterDenominator;
};

// Renders `input` (mono or stereo) offline, as fast as the unit goes, through an open unit that has not been
// initialised yet (in offline mode it waits for its own background work where it has to), appends
// the tail the unit reports (cut after the output has stayed below the floor longer than any pre-delay), and
// returns stereo output at the run's sample rate. False with a message; `output` is then unspecified.
bool renderThrough(AudioUnitInstance& unit, const AudioData& input, const RenderSettings& settings,
                   AudioData& output, std::string& error);

// `ombrithal-host render IN OUT [Name=value[@seconds] ...] [--state FILE] [--block N] [--rate R]
// [--tempo BPM] [--meter N/D] [--]`. An argument is a setting only when the text before its `=` names a
// parameter; after `--` every argument is a file. Says once how many input samples are not finite numbers.
// Returns the process exit status; no output file is written when anything is wrong.
int renderCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

// `ombrithal-host state save FILE [Name=value ...]`: the plug-in's state chunk (the class-info "data" bytes)
// with those settings, written to FILE.
int stateCommand(const std::string& pluginPath, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

// `ombrithal-host phrase FILE`: writes the host's dry phrase.
int phraseCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Reads a whole small file; false with a message.
bool readBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads a state `state save` (or the plug-in in a host) wrote; false with a message for a file that is not
// one. The plug-in itself refuses a damaged one when it is handed over.
bool readStateFile(const std::filesystem::path& path, std::vector<uint8_t>& state, std::string& error);

// Opens the Ombrithal plug-in in the library at `path`; the library must outlive the unit.
struct OpenPlugin {
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<AudioUnitInstance> unit;
};
bool openPlugin(const std::string& path, OpenPlugin& plugin, std::string& error);

}  // namespace ombrithal::host
