#include "platform/wdl/kernels.hpp"

#include <cstddef>
#include <cstring>

namespace wdl::kernels {

namespace {

using v8 = float __attribute__((vector_size(32)));
using v16 = float __attribute__((vector_size(64)));

// Sixteen bins as two 8-lane vectors. Each complex product is written as two separate accumulations so the
// compiler fuses them into two FMAs.
[[gnu::always_inline]] inline void multiplyBody8(const float* impulse, const float* historyA,
                                                 const float* historyB, int partitions, int newest, int begin,
                                                 int end, float* accReA, float* accImA, float* accReB,
                                                 float* accImB) {
    const std::size_t p64 = std::size_t(partitions) * 64, p32 = std::size_t(partitions) * 32;
    for (int k = begin; k < end; ++k) {
        const v8* h = reinterpret_cast<const v8*>(impulse + std::size_t(k) * p64);
        const float* xa = historyA + std::size_t(k) * p32;
        const float* xb = historyB + std::size_t(k) * p32;
        v8 ar0{}, ar1{}, ai0{}, ai1{}, br0{}, br1{}, bi0{}, bi1{};
        int slot = newest;
        for (int p = 0; p < partitions; ++p, h += 8) {
            const v8* x = reinterpret_cast<const v8*>(xa + std::size_t(slot) * 32);
            const v8 xr0 = x[0], xr1 = x[1], xi0 = x[2], xi1 = x[3];
            ar0 += xr0 * h[0];
            ar0 -= xi0 * h[2];
            ar1 += xr1 * h[1];
            ar1 -= xi1 * h[3];
            ai0 += xr0 * h[2];
            ai0 += xi0 * h[0];
            ai1 += xr1 * h[3];
            ai1 += xi1 * h[1];
            const v8* y = xb == xa ? x : reinterpret_cast<const v8*>(xb + std::size_t(slot) * 32);
            const v8 yr0 = y[0], yr1 = y[1], yi0 = y[2], yi1 = y[3];
            br0 += yr0 * h[4];
            br0 -= yi0 * h[6];
            br1 += yr1 * h[5];
            br1 -= yi1 * h[7];
            bi0 += yr0 * h[6];
            bi0 += yi0 * h[4];
            bi1 += yr1 * h[7];
            bi1 += yi1 * h[5];
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        const std::size_t o = std::size_t(k) * 16;
        *reinterpret_cast<v8*>(accReA + o) = ar0;
        *reinterpret_cast<v8*>(accReA + o + 8) = ar1;
        *reinterpret_cast<v8*>(accImA + o) = ai0;
        *reinterpret_cast<v8*>(accImA + o + 8) = ai1;
        *reinterpret_cast<v8*>(accReB + o) = br0;
        *reinterpret_cast<v8*>(accReB + o + 8) = br1;
        *reinterpret_cast<v8*>(accImB + o) = bi0;
        *reinterpret_cast<v8*>(accImB + o + 8) = bi1;
    }
}

// Sixteen bins as one 16-lane vector.
[[gnu::always_inline]] inline void multiplyBody16(const float* impulse, const float* historyA,
                                                  const float* historyB, int partitions, int newest, int begin,
                                                  int end, float* accReA, float* accImA, float* accReB,
                                                  float* accImB) {
    const std::size_t p64 = std::size_t(partitions) * 64, p32 = std::size_t(partitions) * 32;
    for (int k = begin; k < end; ++k) {
        const v16* h = reinterpret_cast<const v16*>(impulse + std::size_t(k) * p64);
        const float* xa = historyA + std::size_t(k) * p32;
        const float* xb = historyB + std::size_t(k) * p32;
        v16 ar{}, ai{}, br{}, bi{};
        int slot = newest;
        for (int p = 0; p < partitions; ++p, h += 4) {
            const v16* x = reinterpret_cast<const v16*>(xa + std::size_t(slot) * 32);
            const v16 xr = x[0], xi = x[1];
            ar += xr * h[0];
            ar -= xi * h[1];
            ai += xr * h[1];
            ai += xi * h[0];
            const v16* y = xb == xa ? x : reinterpret_cast<const v16*>(xb + std::size_t(slot) * 32);
            const v16 yr = y[0], yi = y[1];
            br += yr * h[2];
            br -= yi * h[3];
            bi += yr * h[3];
            bi += yi * h[2];
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        const std::size_t o = std::size_t(k) * 16;
        *reinterpret_cast<v16*>(accReA + o) = ar;
        *reinterpret_cast<v16*>(accImA + o) = ai;
        *reinterpret_cast<v16*>(accReB + o) = br;
        *reinterpret_cast<v16*>(accImB + o) = bi;
    }
}

[[gnu::always_inline]] inline void directBody(const float* xA, const float* xB, const float* reversedA,
                                              const float* reversedB, int taps, int m, float* yA, float* yB) {
    const float* first = xA - (taps - 1);
    const float* firstB = xB - (taps - 1);
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        v8 a{}, b{};
        for (int u = 0; u < taps; ++u) {
            v8 x, y;
            std::memcpy(&x, first + i + u, sizeof x);
            if (xB == xA) {
                y = x;
            } else {
                std::memcpy(&y, firstB + i + u, sizeof y);
            }
            a += x * reversedA[u];
            b += y * reversedB[u];
        }
        std::memcpy(yA + i, &a, sizeof a);
        std::memcpy(yB + i, &b, sizeof b);
    }
    for (; i < m; ++i) {
        float a = 0.0f, b = 0.0f;
        for (int u = 0; u < taps; ++u) {
            a += first[i + u] * reversedA[u];
            b += firstB[i + u] * reversedB[u];
        }
        yA[i] = a;
        yB[i] = b;
    }
}

void multiplyBaseline(const float* impulse, const float* historyA, const float* historyB, int partitions,
                      int newest, int begin, int end, float* accReA, float* accImA, float* accReB,
                      float* accImB) {
    multiplyBody8(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB, accImB);
}

__attribute__((target("avx2,fma"))) void multiplyAvx2(const float* impulse, const float* historyA,
                                                      const float* historyB, int partitions, int newest,
                                                      int begin, int end, float* accReA, float* accImA,
                                                      float* accReB, float* accImB) {
    multiplyBody8(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB, accImB);
}

__attribute__((target("avx512f,avx2,fma"))) void multiplyAvx512(const float* impulse, const float* historyA,
                                                                const float* historyB, int partitions,
                                                                int newest, int begin, int end, float* accReA,
                                                                float* accImA, float* accReB, float* accImB) {
    multiplyBody16(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB, accImB);
}

void directBaseline(const float* xA, const float* xB, const float* reversedA, const float* reversedB, int taps,
                    int m, float* yA, float* yB) {
    directBody(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

__attribute__((target("avx2,fma"))) void directAvx2(const float* xA, const float* xB, const float* reversedA,
                                                    const float* reversedB, int taps, int m, float* yA,
                                                    float* yB) {
    directBody(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

using MultiplyFn = void (*)(const float*, const float*, const float*, int, int, int, int, float*, float*, float*,
                            float*);
using DirectFn = void (*)(const float*, const float*, const float*, const float*, int, int, float*, float*);

struct Selected {
    MultiplyFn multiply = multiplyBaseline;
    DirectFn direct = directBaseline;
    const char* level = "baseline";

    Selected() {
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2) {
            multiply = multiplyAvx2;
            direct = directAvx2;
            level = "avx2";
        }
        if (avx2 && __builtin_cpu_supports("avx512f")) {
            multiply = multiplyAvx512;
            level = "avx512";
        }
    }
};

const Selected& selected() {
    static const Selected s;
    return s;
}

// Chosen before main, so the audio thread never runs the guarded first-use initialisation.
[[maybe_unused]] const Selected& kEarly = selected();

}  // namespace

void multiplyChunks(const float* impulse, const float* historyA, const float* historyB, int partitions, int newest,
                    int begin, int end, float* accReA, float* accImA, float* accReB, float* accImB) {
    selected().multiply(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB,
                        accImB);
}

void convolveDirect(const float* xA, const float* xB, const float* reversedA, const float* reversedB, int taps,
                    int m, float* yA, float* yB) {
    selected().direct(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

const char* kernelLevel() { return selected().level; }

}  // namespace wdl::kernels
