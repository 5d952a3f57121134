#include "meter_ballistics.h"

#include <algorithm>
#include <cmath>

namespace korvalest::plugins {

void MeterBallistics::update(float peak, double seconds)
{
    // A NaN never reaches here (the audio thread stores it as +inf), but
    // nothing below may turn one into a level.
    const bool over = !(peak < 1.0f);
    clip |= over;
    const double peakDb = over ? 0.0 : peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : kSilent;
    const double fallen = levelDb - kFallDbPerSecond * std::max(seconds, 0.0);
    levelDb = std::max(fallen, peakDb);
    if (levelDb < kFloorDb)
        levelDb = kSilent;
    if (levelDb >= holdDb) {
        holdDb = levelDb;
        holdAge = 0.0;
    } else {
        holdAge += seconds;
        if (holdAge >= kHoldSeconds)
            holdDb = levelDb; // the line rests on the bar until a new peak rises above it
    }
}

} // namespace korvalest::plugins
