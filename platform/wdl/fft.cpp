#include "platform/wdl/fft.hpp"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace wdl {

namespace {

// Measured planning pays off up to this size (a few milliseconds per plan, once per process); above it the
// planner's estimate is as fast to run and far quicker to make.
constexpr int kLargestMeasured = 4096;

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
        const unsigned flags = (size <= kLargestMeasured ? FFTW_MEASURE : FFTW_ESTIMATE);
        const int bins = size / 2 + 1;
        AlignedFloats time = allocateFloats(std::size_t(size));
        AlignedFloats spectrum = allocateFloats(std::size_t(2 * bins));
        auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.get());
        fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time.get(), complex, flags);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, complex, time.get(), flags);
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
    void* p = ::operator new (bytes, std::align_val_t{RealFft::kAlignment});
    std::memset(p, 0, bytes);
    return AlignedFloats(static_cast<float*>(p));
}

}  // namespace wdl
