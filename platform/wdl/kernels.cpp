/*
 * Vector kernels for the convolution engine's inner loops: a spectral multiply-accumulate over a
 * ring of partition spectra, a direct convolution of two channels over reversed taps, and adding
 * into or draining spans of output rings. Each dispatched kernel has one always-inlined body
 * compiled again inside wrappers with different target attributes, and a table picked once from
 * the processor's features routes every public call. The multiply bodies load and store by vector
 * cast, so their arrays must start on vector boundaries; the direct and ring bodies use memcpy and
 * accept any alignment.
 */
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
    // Per chunk of 16 bins the impulse holds 64 floats per partition (A real, A imaginary, B real,
    // B imaginary, 16 each, as h[0..7] in pairs of vectors) and the history 32 per slot (16 real,
    // then 16 imaginary), hence these strides.
    const std::size_t p64 = std::size_t(partitions) * 64, p32 = std::size_t(partitions) * 32;
    for (int k = begin; k < end; ++k) {
        const v8* h = reinterpret_cast<const v8*>(impulse + std::size_t(k) * p64);
        const float* xa = historyA + std::size_t(k) * p32;
        const float* xb = historyB + std::size_t(k) * p32;
        v8 ar0{}, ar1{}, ai0{}, ai1{}, br0{}, br1{}, bi0{}, bi1{};
        // Partition p pairs with history slot newest - p, wrapping below 0 to partitions - 1: with
        // 4 partitions and newest 1 the slots run 1, 0, 3, 2.
        int slot = newest;
        for (int p = 0; p < partitions; ++p, h += 8) {
            const v8* x = reinterpret_cast<const v8*>(xa + std::size_t(slot) * 32);
            const v8 xr0 = x[0], xr1 = x[1], xi0 = x[2], xi1 = x[3];
            // (xr + i xi)(hr + i hi) has real part xr hr - xi hi and imaginary part xr hi + xi hr.
            ar0 += xr0 * h[0];
            ar0 -= xi0 * h[2];
            ar1 += xr1 * h[1];
            ar1 -= xi1 * h[3];
            ai0 += xr0 * h[2];
            ai0 += xi0 * h[0];
            ai1 += xr1 * h[3];
            ai1 += xi1 * h[1];
            // With one shared input, A's loaded vectors are reused instead of loading the same
            // history again; only B's impulse half differs.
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
        // Results are stored, not added, so each call overwrites its chunks' accumulators.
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
                                                  const float* historyB, int partitions, int newest,
                                                  int begin, int end, float* accReA, float* accImA,
                                                  float* accReB, float* accImB) {
    const std::size_t p64 = std::size_t(partitions) * 64, p32 = std::size_t(partitions) * 32;
    for (int k = begin; k < end; ++k) {
        // Same layout as multiplyBody8 seen as 16-lane vectors: h[0..3] are A real, A imaginary, B
        // real, B imaginary, and x[0], x[1] a slot's real and imaginary halves.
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

// Four groups of output samples at a time, so eight independent accumulations keep the FMA units busy.
template <class V>
[[gnu::always_inline]] inline int directGroups(const float* first, const float* firstB, bool shared,
                                               const float* reversedA, const float* reversedB, int taps,
                                               int m, float* yA, float* yB, int i) {
    constexpr int W = int(sizeof(V) / sizeof(float));
    // Each pass covers 4W outputs: for m 100 and W 8, passes start at 0, 32 and 64, the
    // single-vector loop finds 96 + 8 past m, and 96 is returned for directTail to finish 96..99.
    for (; i + 4 * W <= m; i += 4 * W) {
        V a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
        // The loads fall at unaligned offsets i + u, hence memcpy rather than vector casts.
        for (int u = 0; u < taps; ++u) {
            V x0, x1, x2, x3;
            std::memcpy(&x0, first + i + u, sizeof(V));
            std::memcpy(&x1, first + i + u + W, sizeof(V));
            std::memcpy(&x2, first + i + u + 2 * W, sizeof(V));
            std::memcpy(&x3, first + i + u + 3 * W, sizeof(V));
            const float ha = reversedA[u], hb = reversedB[u];
            a0 += x0 * ha;
            a1 += x1 * ha;
            a2 += x2 * ha;
            a3 += x3 * ha;
            // With a shared input, B reuses x0..x3 just loaded; only its tap hb differs.
            if (!shared) {
                std::memcpy(&x0, firstB + i + u, sizeof(V));
                std::memcpy(&x1, firstB + i + u + W, sizeof(V));
                std::memcpy(&x2, firstB + i + u + 2 * W, sizeof(V));
                std::memcpy(&x3, firstB + i + u + 3 * W, sizeof(V));
            }
            b0 += x0 * hb;
            b1 += x1 * hb;
            b2 += x2 * hb;
            b3 += x3 * hb;
        }
        std::memcpy(yA + i, &a0, sizeof(V));
        std::memcpy(yA + i + W, &a1, sizeof(V));
        std::memcpy(yA + i + 2 * W, &a2, sizeof(V));
        std::memcpy(yA + i + 3 * W, &a3, sizeof(V));
        std::memcpy(yB + i, &b0, sizeof(V));
        std::memcpy(yB + i + W, &b1, sizeof(V));
        std::memcpy(yB + i + 2 * W, &b2, sizeof(V));
        std::memcpy(yB + i + 3 * W, &b3, sizeof(V));
    }
    for (; i + W <= m; i += W) {
        V a{}, b{};
        for (int u = 0; u < taps; ++u) {
            V x, y;
            std::memcpy(&x, first + i + u, sizeof(V));
            if (shared) {
                y = x;
            } else {
                std::memcpy(&y, firstB + i + u, sizeof(V));
            }
            a += x * reversedA[u];
            b += y * reversedB[u];
        }
        std::memcpy(yA + i, &a, sizeof(V));
        std::memcpy(yB + i, &b, sizeof(V));
    }
    // The first output not yet computed, handed on to a narrower pass or to directTail.
    return i;
}

// The last few outputs one at a time, each a dot product over the taps in vectors.
[[gnu::always_inline]] inline void directTail(const float* first, const float* firstB, const float* reversedA,
                                              const float* reversedB, int taps, int m, float* yA, float* yB,
                                              int i) {
    // Sums in a different order from the grouped passes, so an output's rounding can depend on
    // which pass computed it; firstB is read even when shared, where it equals first.
    for (; i < m; ++i) {
        v8 a{}, b{};
        int u = 0;
        // Eight taps per vector, then a horizontal sum and scalar taps for the rest: taps 20 gives
        // two vectors and 4 scalar taps.
        for (; u + 8 <= taps; u += 8) {
            v8 x, y, ha, hb;
            std::memcpy(&x, first + i + u, sizeof x);
            std::memcpy(&y, firstB + i + u, sizeof y);
            std::memcpy(&ha, reversedA + u, sizeof ha);
            std::memcpy(&hb, reversedB + u, sizeof hb);
            a += x * ha;
            b += y * hb;
        }
        float sa = 0.0f, sb = 0.0f;
        for (int k = 0; k < 8; ++k) {
            sa += a[k];
            sb += b[k];
        }
        for (; u < taps; ++u) {
            sa += first[i + u] * reversedA[u];
            sb += firstB[i + u] * reversedB[u];
        }
        yA[i] = sa;
        yB[i] = sb;
    }
}

[[gnu::always_inline]] inline void directBody(const float* xA, const float* xB, const float* reversedA,
                                              const float* reversedB, int taps, int m, float* yA, float* yB) {
    // Shifted back so first[i + u] is xA[i - taps + 1 + u]: with taps 3, y[i] = r[0] x[i-2] + r[1]
    // x[i-1] + r[2] x[i], so r[2] is the first impulse tap and both arrays run forward.
    const float* first = xA - (taps - 1);
    const float* firstB = xB - (taps - 1);
    const int i = directGroups<v8>(first, firstB, xA == xB, reversedA, reversedB, taps, m, yA, yB, 0);
    directTail(first, firstB, reversedA, reversedB, taps, m, yA, yB, i);
}

[[gnu::always_inline]] inline void directBody16(const float* xA, const float* xB, const float* reversedA,
                                                const float* reversedB, int taps, int m, float* yA,
                                                float* yB) {
    const float* first = xA - (taps - 1);
    const float* firstB = xB - (taps - 1);
    // 16-lane groups, then 8-lane groups for what is left, then single outputs: for m 100,
    // 64-output groups cover 0..63, single 16-lane vectors 64..95, and the tail 96..99.
    int i = directGroups<v16>(first, firstB, xA == xB, reversedA, reversedB, taps, m, yA, yB, 0);
    i = directGroups<v8>(first, firstB, xA == xB, reversedA, reversedB, taps, m, yA, yB, i);
    directTail(first, firstB, reversedA, reversedB, taps, m, yA, yB, i);
}

// The same inline body compiled without extra target features, so the 32-byte vectors are split
// into narrower instructions.
void multiplyBaseline(const float* impulse, const float* historyA, const float* historyB, int partitions,
                      int newest, int begin, int end, float* accReA, float* accImA, float* accReB,
                      float* accImB) {
    multiplyBody8(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB,
                  accImB);
}

// always_inline places the body inside this wrapper, so it is compiled for AVX2 and FMA; a shared
// out-of-line copy would get only the baseline instructions.
__attribute__((target("avx2,fma"))) void multiplyAvx2(const float* impulse, const float* historyA,
                                                      const float* historyB, int partitions, int newest,
                                                      int begin, int end, float* accReA, float* accImA,
                                                      float* accReB, float* accImB) {
    multiplyBody8(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB,
                  accImB);
}

__attribute__((target("avx512f,avx2,fma"))) void multiplyAvx512(const float* impulse, const float* historyA,
                                                                const float* historyB, int partitions,
                                                                int newest, int begin, int end, float* accReA,
                                                                float* accImA, float* accReB, float* accImB) {
    multiplyBody16(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB,
                   accImB);
}

void directBaseline(const float* xA, const float* xB, const float* reversedA, const float* reversedB,
                    int taps, int m, float* yA, float* yB) {
    directBody(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

__attribute__((target("avx2,fma"))) void directAvx2(const float* xA, const float* xB, const float* reversedA,
                                                    const float* reversedB, int taps, int m, float* yA,
                                                    float* yB) {
    directBody(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

// Runs 8-lane groups and the tail after the 16-lane groups, which is why avx2 and fma are in its
// target too.
__attribute__((target("avx512f,avx2,fma"))) void directAvx512(const float* xA, const float* xB,
                                                              const float* reversedA, const float* reversedB,
                                                              int taps, int m, float* yA, float* yB) {
    directBody16(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

// Drains a ring span into y and zeroes it, so later accumulations into that span start from zero.
[[gnu::always_inline]] inline void takeBody(float* y, float* ring, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        v8 a, b;
        std::memcpy(&a, y + i, sizeof a);
        std::memcpy(&b, ring + i, sizeof b);
        a += b;
        std::memcpy(y + i, &a, sizeof a);
        std::memset(ring + i, 0, sizeof b);
    }
    for (; i < n; ++i) {
        y[i] += ring[i];
        ring[i] = 0.0f;
    }
}

// Adds on top of what the span already holds, so several results can sum in one span.
[[gnu::always_inline]] inline void accumulateBody(float* ring, const float* y, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        v8 a, b;
        std::memcpy(&a, ring + i, sizeof a);
        std::memcpy(&b, y + i, sizeof b);
        a += b;
        std::memcpy(ring + i, &a, sizeof a);
    }
    for (; i < n; ++i) ring[i] += y[i];
}

using MultiplyFn = void (*)(const float*, const float*, const float*, int, int, int, int, float*, float*,
                            float*, float*);
using DirectFn = void (*)(const float*, const float*, const float*, const float*, int, int, float*, float*);

// Starts at the baseline and each check only upgrades, so a processor with AVX-512F but without
// AVX2 and FMA stays baseline.
struct Selected {
    MultiplyFn multiply = multiplyBaseline;
    DirectFn direct = directBaseline;
    const char* level = "baseline";

    Selected() {
        // Needed before __builtin_cpu_supports because kEarly runs this during static
        // initialisation, possibly before the runtime has filled in its feature data.
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2) {
            multiply = multiplyAvx2;
            direct = directAvx2;
            level = "avx2";
        }
        // The AVX-512 wrappers also carry AVX2 and FMA code, hence avx2 is required as well.
        if (avx2 && __builtin_cpu_supports("avx512f")) {
            multiply = multiplyAvx512;
            direct = directAvx512;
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

void multiplyChunks(const float* impulse, const float* historyA, const float* historyB, int partitions,
                    int newest, int begin, int end, float* accReA, float* accImA, float* accReB,
                    float* accImB) {
    selected().multiply(impulse, historyA, historyB, partitions, newest, begin, end, accReA, accImA, accReB,
                        accImB);
}

void convolveDirect(const float* xA, const float* xB, const float* reversedA, const float* reversedB,
                    int taps, int m, float* yA, float* yB) {
    selected().direct(xA, xB, reversedA, reversedB, taps, m, yA, yB);
}

void takeAndClear(float* y, float* ring, int n) { takeBody(y, ring, n); }

void accumulate(float* ring, const float* y, int n) { accumulateBody(ring, y, n); }

const char* kernelLevel() { return selected().level; }

}  // namespace wdl::kernels
