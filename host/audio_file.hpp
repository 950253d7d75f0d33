#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ombrithal::host {

// Audio in memory: one vector of samples per channel.
struct AudioData {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    int format = 0;  // libsndfile's format word of the file it came from (0: none)

    int channelCount() const { return static_cast<int>(channels.size()); }
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads any file libsndfile reads. False with a reason in `error`.
bool readAudioFile(const std::filesystem::path& path, AudioData& audio, std::string& error);

// The format to write `path` in, from its extension: that container with the source's sample encoding where
// the container takes it (float stays float), else 32-bit float, else 24-bit PCM; or the encoding the
// extension names (mp3). An open descriptor without an extension (`-`, /dev/stdout) takes the source's
// container, or WAV when this libsndfile cannot write that. 0 when the extension names no container this
// libsndfile writes.
int outputFormatFor(const std::filesystem::path& path, int sourceFormat, int channels);

// outputFormatFor, or 0 with a message that names the extensions that work.
int outputFormatFor(const std::filesystem::path& path, int sourceFormat, int channels, std::string& error);

// Encodes the whole file in memory, then writes it as writeOutputFile does (a regular file is either the old
// one or the whole new one).
bool writeAudioFile(const std::filesystem::path& path, const AudioData& audio, int format,
                    std::string& error);

}  // namespace ombrithal::host
