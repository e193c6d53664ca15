#pragma once
// Frame rates given as a float or a preset name, turned into fractions the
// way Avisynth does.

#include <cstdint>
#include <optional>
#include <string>

namespace qavs {

struct Fraction {
    uint32_t Numerator = 0;
    uint32_t Denominator = 1;
};

// Fps > 0. NTSC rates close to n*1000/1001 become that fraction; other
// rates become the simplest fraction equal to Fps in single precision.
Fraction FpsFromFloat(double Fps);
// "ntsc_film", "pal_video", ... (case ignored); nothing for an unknown name.
std::optional<Fraction> FpsPreset(const std::string& Name);

} // namespace qavs
