#pragma once
// Measures a converted sine: its level at the known frequency and the largest
// spur anywhere else, from a Kaiser-windowed (beta 20, side lobes near
// -190 dB) radix-2 FFT of one stretch of a channel.

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvalest::plugins::test {

struct ToneFigures {
    double levelDb; // the tone's amplitude over the amplitude it was made with
    double spurDb;  // largest component away from the tone, over a full-scale tone
};

inline void fftInPlace(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1) {
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(len));
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

inline std::vector<double> kaiserWindow(size_t n, double beta)
{
    auto i0 = [](double x) {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 200; ++k) {
            term *= (0.5 * x / k) * (0.5 * x / k);
            sum += term;
        }
        return sum;
    };
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double u = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        w[i] = i0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0(beta);
    }
    return w;
}

// n samples (a power of two) from x, every stride-th value. A tone at or
// above half the rate has no level; all of the spectrum then counts as spur.
inline ToneFigures measureTone(const float* x, size_t n, size_t stride, double toneHz, double rate, double amplitude)
{
    const double pi = 3.14159265358979323846;
    const std::vector<double> w = kaiserWindow(n, 20.0);
    double windowSum = 0.0;
    std::vector<std::complex<double>> bins(n);
    std::complex<double> atTone = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double v = w[i] * static_cast<double>(x[i * stride]);
        windowSum += w[i];
        bins[i] = v;
        atTone += v * std::polar(1.0, -2.0 * pi * toneHz / rate * static_cast<double>(i));
    }
    fftInPlace(bins);
    const double fullScale = windowSum / 2.0;
    const bool inBand = toneHz < rate / 2.0;
    const double toneBin = toneHz / rate * static_cast<double>(n);
    double spur = 0.0;
    for (size_t k = 0; k <= n / 2; ++k) {
        if (inBand && std::abs(static_cast<double>(k) - toneBin) <= 14.0)
            continue;
        spur = std::max(spur, std::abs(bins[k]));
    }
    ToneFigures figures;
    figures.levelDb = inBand ? 20.0 * std::log10(2.0 * std::abs(atTone) / windowSum / amplitude) : 0.0;
    figures.spurDb = spur > 0.0 ? 20.0 * std::log10(spur / fullScale) : -400.0;
    return figures;
}

} // namespace korvalest::plugins::test
