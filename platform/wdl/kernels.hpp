#pragma once

namespace wdl::kernels {

// Spectral multiply-accumulate over chunks [begin, end) of 16 bins (layouts in uniform_partitions.hpp):
// acc{Re,Im}{A,B} = sum over partitions p of history(slot newest - p) x impulse(p), for the two output
// channels. historyB may equal historyA (one shared input).
void multiplyChunks(const float* impulse, const float* historyA, const float* historyB, int partitions,
                    int newest, int begin, int end, float* accReA, float* accImA, float* accReB,
                    float* accImB);

// Direct convolution of m samples: y{A,B}[i] = sum over u < taps of reversed{A,B}[u] x{A,B}[i-taps+1+u],
// where x points at the input of the first output sample and the taps - 1 samples before it are readable.
// xB may equal xA. Overwrites yA and yB.
void convolveDirect(const float* xA, const float* xB, const float* reversedA, const float* reversedB,
                    int taps, int m, float* yA, float* yB);

// y[i] += ring[i], then ring[i] = 0, for i < n.
void takeAndClear(float* y, float* ring, int n);
// ring[i] += y[i] for i < n.
void accumulate(float* ring, const float* y, int n);

// Which instruction set the kernels use on this processor ("avx512", "avx2" or "baseline").
const char* kernelLevel();

}  // namespace wdl::kernels
