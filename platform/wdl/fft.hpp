#pragma once

#include <cstddef>
#include <memory>

namespace wdl {

// Real FFT of one power-of-two size over FFTW single precision. Spectra hold bins 0..size/2 as interleaved
// (real, imaginary) pairs. Transforms are unnormalised (forward then inverse scales by size).
// Every array handed to a transform must be aligned to kAlignment bytes.
class RealFft {
  public:
    static constexpr std::size_t kAlignment = 64;

    // The transform of that size (a power of two, 2 or more). The first request for a size makes its plans,
    // which takes a while: never call this on the audio thread. Inside a set-up that may be abandoned
    // (wdl::ScopedSetupInterrupt) the wait looks at the interrupt every millisecond, and an abandoned wait
    // leaves the plans to be finished and kept.
    static const RealFft& forSize(int size);

    int size() const { return size_; }
    int bins() const { return size_ / 2 + 1; }

    void forward(const float* in, float* spectrum) const;
    // Overwrites the spectrum.
    void inverse(float* spectrum, float* out) const;

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

  private:
    RealFft(int size, void* forwardPlan, void* inversePlan);
    friend struct FftCache;

    int size_;
    void* forward_;
    void* inverse_;
};

// Zero-filled float storage aligned for the transforms and the vector kernels.
struct AlignedFree {
    void operator()(float* p) const;
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;
AlignedFloats allocateFloats(std::size_t count);

}  // namespace wdl
