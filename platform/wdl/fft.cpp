#include "platform/wdl/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/memory/large_pages.hpp"
#include "platform/wdl/setup_interrupt.hpp"

namespace wdl {

namespace {

// Measured plans run 10-40% faster than estimated ones at every size used here, but unbounded measuring takes
// 0.4-1.6 s per size; bounded like this the planner keeps the best plan it found in time.
constexpr double kPlanningSeconds = 0.12;

}  // namespace

struct FftCache {
    std::mutex lock;  // FFTW's planner is not thread-safe; only its execute calls are
    std::map<int, RealFft*> bySize;

    static FftCache& instance() {
        static FftCache* cache = new FftCache;  // kept for the life of the process, plans included
        return *cache;
    }

    const RealFft& get(int size) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = bySize.find(size);
        if (found != bySize.end()) return *found->second;
        const unsigned flags = FFTW_MEASURE;
        fftwf_set_timelimit(kPlanningSeconds);
        const int bins = size / 2 + 1;
        AlignedFloats time = allocateFloats(std::size_t(size));
        AlignedFloats spectrum = allocateFloats(std::size_t(2 * bins));
        auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.get());
        fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time.get(), complex, flags);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, complex, time.get(), flags);
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT);  // leave the planner as other users of FFTW expect it
        if (!forward || !inverse) throw std::runtime_error("FFT plan failed");
        auto* fft = new RealFft(size, forward, inverse);
        bySize.emplace(size, fft);
        return *fft;
    }
};

RealFft::RealFft(int size, void* forwardPlan, void* inversePlan)
    : size_(size), forward_(forwardPlan), inverse_(inversePlan) {}

const RealFft& RealFft::forSize(int size) {
    if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
    return FftCache::instance().get(size);
}

void RealFft::forward(const float* in, float* spectrum) const {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), const_cast<float*>(in),
                          reinterpret_cast<fftwf_complex*>(spectrum));
}

void RealFft::inverse(float* spectrum, float* out) const {
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), reinterpret_cast<fftwf_complex*>(spectrum), out);
}

void AlignedFree::operator()(float* p) const { ::operator delete (p, std::align_val_t{RealFft::kAlignment}); }

AlignedFloats allocateFloats(std::size_t count) {
    // Rounded up to whole vectors, plus one spare, so kernels may read a full vector at the end.
    const std::size_t bytes =
        ((count * sizeof(float) + RealFft::kAlignment - 1) / RealFft::kAlignment + 1) * RealFft::kAlignment;
    AlignedFloats floats(static_cast<float*>(::operator new (bytes, std::align_val_t{RealFft::kAlignment})));
    memory::adviseLargePages(floats.get(), bytes);
    // Owned before the first look, so an abandoned set-up frees it.
    auto* zeros = reinterpret_cast<unsigned char*>(floats.get());
    for (std::size_t done = 0; done < bytes; done += kSetupStretchBytes) {
        ScopedSetupInterrupt::poll();
        std::memset(zeros + done, 0, std::min(kSetupStretchBytes, bytes - done));
    }
    return floats;
}

}  // namespace wdl
