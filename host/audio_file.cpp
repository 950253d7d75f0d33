/*
 * Reads and writes audio files through libsndfile. Reading splits the file into one normalized
 * float vector per channel, in chunks of 8192 frames. Writing first picks a format word from the
 * output's extension using the container table, trying candidates with sf_format_check. It then
 * encodes the whole file into a byte vector through libsndfile's virtual I/O and hands that vector
 * to writeOutputFile. The format word kept in AudioData lets an output keep the input's encoding
 * and, for a descriptor without a name, its container.
 */
#include "host/audio_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/output_file.hpp"

namespace ombrithal::host {

namespace {

// Frames per libsndfile read or write call. Each buffer holds this many frames times the channel
// count.
constexpr sf_count_t kChunkFrames = 8192;

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Drops the leading dot before lowercasing, so "Take.WAV" gives "wav".
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The containers an output's extension may name; a fixed subtype where the extension names the encoding too.
struct Container {
    const char* ext;
    int major;
    int subtype;  // 0: the source's encoding where the container takes it, else a usual one
};
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, 0},   {"wave", SF_FORMAT_WAV, 0},
    {"aif", SF_FORMAT_AIFF, 0},  {"aiff", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0}, {"au", SF_FORMAT_AU, 0},
    {"snd", SF_FORMAT_AU, 0},    {"flac", SF_FORMAT_FLAC, 0},
    {"ogg", SF_FORMAT_OGG, 0},   {"oga", SF_FORMAT_OGG, 0},
    {"caf", SF_FORMAT_CAF, 0},   {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0}, {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"raw", SF_FORMAT_RAW, 0},
};

bool valid(int format, int channels) {
    SF_INFO info{};
    // sf_format_check needs a rate in the info. The real rate is not passed, so a format is judged
    // only on its container, encoding and channel count.
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    return sf_format_check(&info) != 0;
}

// The format of that container for the source's encoding, or 0 when it cannot hold these channels.
int formatIn(const Container& c, int sourceFormat, int channels) {
    std::vector<int> candidates;
    if (c.subtype) {
        // The extension fixes the encoding, so that one encoding is the only candidate.
        candidates = {c.major | c.subtype};
    } else {
        const int subtype = sourceFormat & SF_FORMAT_SUBMASK;
        const int endian = sourceFormat & SF_FORMAT_ENDMASK;
        // The source's encoding is tried with its endianness first, then without it, then float,
        // 24-bit, 16-bit and Vorbis, and the first one accepted wins. For example, a float WAV
        // source written to .flac fails both float candidates and gets 24-bit PCM.
        if (subtype) candidates = {c.major | subtype | endian, c.major | subtype};
        // Vorbis comes last, so an Ogg output still finds an encoding when the source's own
        // encoding is not one Ogg takes.
        for (const int usual : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS})
            candidates.push_back(c.major | usual);
    }
    for (const int candidate : candidates)
        if (valid(candidate, channels)) return candidate;
    return 0;
}

// A file in memory for libsndfile, so the encoded bytes reach the disk through the one output writer (which
// also writes to pipes and devices, where libsndfile could not seek to finish a header).
struct MemoryFile {
    // Refers to the caller's vector, which grows as libsndfile writes. That vector must outlive
    // the SNDFILE.
    std::vector<uint8_t>& bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* self) { return static_cast<sf_count_t>(of(self).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        MemoryFile& f = of(self);
        // Any whence other than SEEK_SET and SEEK_CUR counts from the current length.
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position : length(self);
        // A negative target fails. A position past the end is allowed, and the gap fills with
        // zeros when the next write resizes the vector.
        if (base + offset < 0) return -1;
        f.position = base + offset;
        return f.position;
    }
    static sf_count_t read(void* to, sf_count_t count, void* self) {
        MemoryFile& f = of(self);
        // Reads nothing when positioned at or past the end.
        const sf_count_t n = std::clamp<sf_count_t>(length(self) - f.position, 0, count);
        if (n > 0) std::memcpy(to, f.bytes.data() + f.position, static_cast<std::size_t>(n));
        f.position += n;
        return n;
    }
    static sf_count_t write(const void* from, sf_count_t count, void* self) {
        MemoryFile& f = of(self);
        // Grows the vector only to cover this write. A write after seeking back, such as finishing
        // a header, overwrites in place.
        const auto end = static_cast<std::size_t>(f.position + count);
        if (end > f.bytes.size()) f.bytes.resize(end);
        std::memcpy(f.bytes.data() + f.position, from, static_cast<std::size_t>(count));
        f.position += count;
        return count;
    }
    static sf_count_t tell(void* self) { return of(self).position; }
    static MemoryFile& of(void* self) { return *static_cast<MemoryFile*>(self); }
};

// The whole file `format` makes of `audio`, in memory. False with libsndfile's reason.
bool encodeAudio(const AudioData& audio, int format, std::vector<uint8_t>& bytes, std::string& error) {
    const int channels = audio.channelCount();
    if (channels < 1) {
        error = "nothing to write";
        return false;
    }
    // Cleared before libsndfile sees it, so the reported length starts at zero.
    bytes.clear();
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write,
                     &MemoryFile::tell};
    SF_INFO info{};
    // libsndfile takes a whole-number rate, so 44100.4 is written as 44100.
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) {
        // sf_strerror with null gives the reason for the last failed open.
        error = sf_strerror(nullptr);
        return false;
    }
    // Float sources are written as they are: clipping is the listener's business, not the writer's.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames) *
                                   static_cast<std::size_t>(channels));
    bool ok = true;
    // Interleaves at most 8192 frames per call and stops after the first short write. For example,
    // 20000 frames go out as 8192, 8192 and 3616.
    for (std::size_t start = 0; start < frames && ok; start += static_cast<std::size_t>(kChunkFrames)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(kChunkFrames), frames - start);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    audio.channels[static_cast<std::size_t>(c)][start + i];
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
    }
    // The write error is read before sf_close frees the handle. When every write succeeded, a
    // close failure is reported instead.
    const int failure = ok ? SF_ERR_NO_ERROR : sf_error(file);
    const int closed = sf_close(file);
    if (!ok || closed != 0) {
        error = sf_error_number(ok ? closed : failure);
        return false;
    }
    return true;
}

}  // namespace

bool readAudioFile(const std::filesystem::path& path, AudioData& audio, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    // A file with no channels or no rate is closed and refused.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = path.string() + " has no audio";
        return false;
    }
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    // Any earlier contents of audio.channels are replaced by empty vectors.
    audio.channels.assign(static_cast<std::size_t>(info.channels), {});
    // Floats in -1..1 whatever the encoding.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, interleaved.data(), kChunkFrames);
        if (got <= 0) break;
        // Splits each interleaved chunk back into the per-channel vectors.
        for (int c = 0; c < info.channels; ++c) {
            auto& channel = audio.channels[static_cast<std::size_t>(c)];
            for (sf_count_t i = 0; i < got; ++i)
                channel.push_back(interleaved[static_cast<std::size_t>(i * info.channels + c)]);
        }
    }
    // A count of zero or less ends the loop both at the end of the data and on an error, so the
    // error is checked here.
    const int failure = sf_error(file);
    sf_close(file);
    if (failure != SF_ERR_NO_ERROR) {
        error = "cannot read " + path.string() + ": " + sf_error_number(failure);
        return false;
    }
    return true;
}

int outputFormatFor(const std::filesystem::path& path, int sourceFormat, int channels) {
    const std::string ext = lowerExtension(path);
    // Only a path with no extension that namedDescriptor accepts takes this branch. Every other
    // path is chosen by its extension alone.
    if (ext.empty() && namedDescriptor(path)) {
        // Standard output has no name to choose by: the source's own container where it can be written, else
        // WAV.
        for (const Container& c : kContainers) {
            // Several rows share a major format (wav and wave), and the first row that yields a
            // format wins.
            if (c.major != (sourceFormat & SF_FORMAT_TYPEMASK)) continue;
            if (const int format = formatIn(c, sourceFormat, channels)) return format;
        }
        return formatIn(kContainers[0], sourceFormat, channels);  // wav
    }
    for (const Container& c : kContainers) {
        // The comparison uses the lowercased extension. An extension that matches no row gives 0.
        if (ext == c.ext) return formatIn(c, sourceFormat, channels);
    }
    return 0;
}

int outputFormatFor(const std::filesystem::path& path, int sourceFormat, int channels, std::string& error) {
    if (const int format = outputFormatFor(path, sourceFormat, channels)) return format;
    std::string works;
    for (const Container& c : kContainers) {
        // Probes each container with a dummy name and source format 0. Only the usual encodings,
        // or the fixed one, decide whether it is listed.
        if (!outputFormatFor(std::string("x.") + c.ext, 0, channels)) continue;
        works += works.empty() ? "" : ", ";
        works += c.ext;
    }
    const std::string ext = path.extension().string();
    error = "cannot write " + path.string() + ": " +
            (ext.empty() ? std::string("the name has no extension to choose its format by")
                         : "\"" + ext + "\" names no format this host can write") +
            "; the extensions that work are " + works;
    return 0;
}

bool writeAudioFile(const std::filesystem::path& path, const AudioData& audio, int format,
                    std::string& error) {
    std::vector<uint8_t> bytes;
    // The encoding error gets the path prefix. writeOutputFile's own error is passed through
    // unchanged.
    if (!encodeAudio(audio, format, bytes, error)) {
        error = "cannot write " + path.string() + ": " + error;
        return false;
    }
    return writeOutputFile(path, bytes, error);
}

}  // namespace ombrithal::host
