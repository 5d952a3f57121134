// Built with -ffp-contract=off: every operation below rounds on its own, on
// every compiler, so the table is the same bit for bit on Linux and Windows.

#include "audiofile/rate_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvalest::plugins {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stop-band attenuation the length is chosen for; the window then fills the
// whole tap count, which only adds to it.
constexpr double kAttenuationDb = 130.0;
constexpr double kPassEdge = 0.45; // of the lower rate
constexpr double kStopEdge = 0.50;
// Rows per input frame when the exact phases are too many to tabulate, scaled
// by the lower rate over the input rate: the kernel is that much smoother.
// Interpolating between rows this close errs by about -150 dB.
constexpr double kRowsPerFrame = 8192.0;

} // namespace

double sinPi(double a)
{
    // a - 2k is exact for the even integer 2k nearest a, and so is 1 - r.
    double r = a - 2.0 * std::floor(a * 0.5 + 0.5);
    if (r > 0.5)
        r = 1.0 - r;
    else if (r < -0.5)
        r = -1.0 - r;
    const double x = kPi * r; // |x| <= pi / 2
    const double x2 = x * x;
    // Taylor series to x^25, nested: its first omitted term is below 1e-19.
    double s = 1.0;
    for (int k = 24; k >= 2; k -= 2)
        s = 1.0 - x2 / static_cast<double>(k * (k + 1)) * s;
    return x * s;
}

double besselI0(double x)
{
    const double half = 0.5 * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 500; ++k) {
        const double f = half / static_cast<double>(k);
        term = term * f * f;
        sum = sum + term;
        if (term < sum * 1e-18)
            break;
    }
    return sum;
}

RateFilter makeRateFilter(uint32_t fromRate, uint32_t toRate)
{
    RateFilter filter;
    const uint32_t common = std::gcd(fromRate, toRate);
    filter.phases = toRate / common;
    filter.step = fromRate / common;

    // Frequencies in cycles per input frame.
    const double lower = static_cast<double>(std::min(fromRate, toRate)) / static_cast<double>(fromRate);
    const double transition = (kStopEdge - kPassEdge) * lower;
    const double cutoff = 0.5 * (kPassEdge + kStopEdge) * lower;
    // Kaiser's length estimate, rounded up to whole tap blocks.
    const double length = (kAttenuationDb - 7.95) / (14.36 * transition) + 1.0;
    const uint32_t block = RateFilter::kTapBlock;
    filter.taps = (static_cast<uint32_t>(std::ceil(length)) + block - 1) / block * block;
    const double half = 0.5 * static_cast<double>(filter.taps);
    const double attenuation = 7.95 + 14.36 * transition * (static_cast<double>(filter.taps) - 1.0);
    const double beta = 0.1102 * (attenuation - 8.7);
    const double windowScale = 1.0 / besselI0(beta);

    const uint32_t wanted = std::max<uint32_t>(16, static_cast<uint32_t>(std::ceil(kRowsPerFrame * lower)));
    filter.exact = filter.phases <= wanted;
    filter.rows = filter.exact ? filter.phases : wanted;
    const uint32_t tabulated = filter.exact ? filter.rows : filter.rows + 1;
    filter.coefficients.resize(static_cast<size_t>(tabulated) * filter.taps);

    const uint32_t lead = filter.taps / 2 - 1;
    for (uint32_t i = 0; i < tabulated; ++i) {
        const double fraction = static_cast<double>(i) / static_cast<double>(filter.rows);
        float* row = filter.coefficients.data() + static_cast<size_t>(i) * filter.taps;
        for (uint32_t k = 0; k < filter.taps; ++k) {
            // Distance from the output's position to input frame q - lead + k.
            const double tau = fraction + static_cast<double>(lead) - static_cast<double>(k);
            const double u = tau / half;
            if (!(u > -1.0 && u < 1.0)) {
                row[k] = 0.0f;
                continue;
            }
            const double a = 2.0 * cutoff * tau;
            const double sinc = a == 0.0 ? 1.0 : sinPi(a) / (kPi * a);
            const double window = besselI0(beta * std::sqrt(1.0 - u * u)) * windowScale;
            row[k] = static_cast<float>(2.0 * cutoff * sinc * window);
        }
    }
    return filter;
}

} // namespace korvalest::plugins
