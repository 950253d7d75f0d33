#pragma once

#include <vector>

// An impulse response: a sample rate and one array of 32-bit float samples per channel, all of one length.
// Whoever keeps an impulse copies it; the engines copy what they need in SetImpulse.
class WDL_ImpulseBuffer {
  public:
    double samplerate = 44100.0;

    // Sets the channel count (at least 0); new channels get the current length, in zeros.
    void SetNumChannels(int channels);
    int GetNumChannels() const { return int(channels_.size()); }

    // Sets every channel's length (at least 0); samples kept where they were, new ones zero. A set-up
    // interrupt (wdl::ScopedSetupInterrupt) is looked at between stretches of new samples; one that throws
    // leaves the length as it was.
    void SetLength(int length);
    int GetLength() const { return length_; }

    // Channel c's samples, GetLength() of them; c must be below GetNumChannels().
    float* Channel(int c) { return channels_[std::size_t(c)].data(); }
    const float* Channel(int c) const { return channels_[std::size_t(c)].data(); }

  private:
    std::vector<std::vector<float>> channels_;
    int length_ = 0;
};
