#include "host/audio_file.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ombrithal::host {

namespace {

constexpr sf_count_t kChunkFrames = 8192;

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

int majorFormatForExtension(const std::string& ext) {
    struct Known {
        const char* ext;
        int major;
    };
    static constexpr Known kKnown[] = {
        {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV}, {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU},    {"snd", SF_FORMAT_AU},   {"flac", SF_FORMAT_FLAC},
        {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},  {"caf", SF_FORMAT_CAF},  {"w64", SF_FORMAT_W64},
        {"rf64", SF_FORMAT_RF64}, {"raw", SF_FORMAT_RAW},
    };
    for (const Known& k : kKnown)
        if (ext == k.ext) return k.major;
    return 0;
}

bool valid(int format, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    return sf_format_check(&info) != 0;
}

}  // namespace

bool readAudioFile(const std::filesystem::path& path, AudioData& audio, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = path.string() + " has no audio";
        return false;
    }
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.channels.assign(static_cast<std::size_t>(info.channels), {});
    // Floats in -1..1 whatever the encoding.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, interleaved.data(), kChunkFrames);
        if (got <= 0) break;
        for (int c = 0; c < info.channels; ++c) {
            auto& channel = audio.channels[static_cast<std::size_t>(c)];
            for (sf_count_t i = 0; i < got; ++i)
                channel.push_back(interleaved[static_cast<std::size_t>(i * info.channels + c)]);
        }
    }
    const int failure = sf_error(file);
    sf_close(file);
    if (failure != SF_ERR_NO_ERROR) {
        error = "cannot read " + path.string() + ": " + sf_error_number(failure);
        return false;
    }
    return true;
}

int outputFormatFor(const std::filesystem::path& path, int sourceFormat, int channels) {
    int major = majorFormatForExtension(lowerExtension(path));
    if (!major) major = sourceFormat & SF_FORMAT_TYPEMASK;
    if (!major) major = SF_FORMAT_WAV;
    const int subtype = sourceFormat & SF_FORMAT_SUBMASK;
    const int endian = sourceFormat & SF_FORMAT_ENDMASK;
    std::vector<int> candidates;
    if (subtype) candidates = {major | subtype | endian, major | subtype};
    for (const int fallback : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS})
        candidates.push_back(major | fallback);
    for (const int candidate : candidates)
        if (valid(candidate, channels)) return candidate;
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

bool writeAudioFile(const std::filesystem::path& path, const AudioData& audio, int format,
                    std::string& error) {
    const int channels = audio.channelCount();
    if (channels < 1) {
        error = "nothing to write";
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / (std::string(".") + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write " + path.string() + ": cannot create a file in " + folder.string();
        return false;
    }
    const std::filesystem::path temporary = pattern;

    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        error = "cannot write " + path.string() + ": " + sf_strerror(nullptr);
        close(fd);
        std::remove(temporary.c_str());
        return false;
    }
    // Float sources are written as they are: clipping is the listener's business, not the writer's.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames) *
                                   static_cast<std::size_t>(channels));
    bool ok = true;
    for (std::size_t start = 0; start < frames && ok; start += static_cast<std::size_t>(kChunkFrames)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(kChunkFrames), frames - start);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    audio.channels[static_cast<std::size_t>(c)][start + i];
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
    }
    if (ok) sf_write_sync(file);
    const int closed = sf_close(file);
    if (!ok || closed != 0) {
        error = "cannot write " + path.string() + ": " +
                (ok ? sf_error_number(closed) : "the disk refused the data");
        std::remove(temporary.c_str());
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ombrithal::host
