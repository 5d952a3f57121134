#pragma once
// The interpolation kernel of the clip rate converter: a Kaiser-windowed sinc,
// tabulated per fractional input position. Built with our own sine and Bessel
// series, not libm, so that every platform's table holds the same bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvalest::plugins {

struct RateFilter {
    static constexpr uint32_t kTapBlock = 16; // taps are a whole number of these

    // Output frame n sits at input position n * step / phases: whole part q,
    // fraction r / phases.
    uint32_t phases = 0;
    uint32_t step = 0;
    // Rows of the table: row i holds the kernel for the fraction i / rows.
    // exact: rows == phases, so the fraction r / phases is row r itself;
    // otherwise rows + 1 rows are tabulated and a fraction between two rows
    // is interpolated linearly between their results.
    uint32_t rows = 0;
    bool exact = true;
    uint32_t taps = 0;     // per row; input frames q - (taps/2 - 1) to q + taps/2
    std::vector<float> coefficients; // row after row, taps each

    const float* row(uint32_t i) const { return coefficients.data() + static_cast<size_t>(i) * taps; }
};

// Pass band flat to 0.45 of the lower rate, stop band from half the lower
// rate on, at least 130 dB down. Rates are whole frames per second, > 0.
RateFilter makeRateFilter(uint32_t fromRate, uint32_t toRate);

// sin(pi * a) and the modified Bessel function I0, in plain IEEE arithmetic.
double sinPi(double a);
double besselI0(double x);

} // namespace korvalest::plugins
