#pragma once
// How a peak meter moves: instant attack, a fall of 20 dB in 1.7 s, a
// peak-hold line for 2 s, and a clip indicator that stays lit until cleared.

#include <limits>

namespace korvalest::plugins {

class MeterBallistics {
public:
    static constexpr double kFloorDb = -60.0; // the bottom of the scale
    static constexpr double kFallDbPerSecond = 20.0 / 1.7;
    static constexpr double kHoldSeconds = 2.0;
    static constexpr double kSilent = -std::numeric_limits<double>::infinity();

    // A new peak (linear magnitude, +inf for a non-finite sample) after
    // `seconds` since the last update.
    void update(float peak, double seconds);
    void clearClip() { clip = false; }

    // Below the scale reads as kSilent.
    double level() const { return levelDb; }
    double hold() const { return holdDb; }
    bool clipped() const { return clip; }

private:
    double levelDb = kSilent;
    double holdDb = kSilent;
    double holdAge = 0.0;
    bool clip = false;
};

} // namespace korvalest::plugins
