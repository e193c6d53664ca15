#include "FrameRate.h"

#include "Names.h"

#include <array>
#include <cmath>
#include <string_view>

namespace qavs {

namespace {

// Avisynth keeps floats in single precision, so two rates are the same
// when they are the same float.
bool SameFloat(double A, double B) {
    return static_cast<float>(A) == static_cast<float>(B);
}

std::optional<Fraction> NtscFraction(double Fps) {
    const double Scaled = std::floor(Fps * 1001 + 0.5);
    for (const double Base : {30000.0, 24000.0}) {
        const double Multiple = std::floor(Scaled / Base) * Base;
        if (Multiple > 0 && SameFloat(Multiple / 1001, Fps))
            return Fraction{static_cast<uint32_t>(Multiple), 1001};
    }
    return std::nullopt;
}

// Continued fraction expansion, stopped at the first convergent that
// equals Fps as a float.
Fraction SimplestFraction(double Fps) {
    double Rest = Fps;
    uint64_t P0 = 0, Q0 = 1, P1 = 1, Q1 = 0;
    for (int Step = 0; Step < 32; ++Step) {
        const double Whole = std::floor(Rest);
        // A term this large cannot join a fraction of 32-bit parts.
        if (Whole > UINT32_MAX)
            break;
        const uint64_t A = static_cast<uint64_t>(Whole);
        const uint64_t P2 = A * P1 + P0;
        const uint64_t Q2 = A * Q1 + Q0;
        if (P2 > UINT32_MAX || Q2 > UINT32_MAX)
            break;
        P0 = P1;
        Q0 = Q1;
        P1 = P2;
        Q1 = Q2;
        if (SameFloat(static_cast<double>(P1) / static_cast<double>(Q1), Fps) || Rest == Whole)
            break;
        Rest = 1 / (Rest - Whole);
    }
    if (Q1 == 0)
        return Fraction{static_cast<uint32_t>(std::lround(Fps)), 1};
    return Fraction{static_cast<uint32_t>(P1), static_cast<uint32_t>(Q1)};
}

struct Preset {
    std::string_view Name;
    Fraction Rate;
};

constexpr std::array<Preset, 13> Presets = {{
    {"ntsc_film", {24000, 1001}},
    {"ntsc_video", {30000, 1001}},
    {"ntsc_double", {60000, 1001}},
    {"ntsc_quad", {120000, 1001}},
    {"ntsc_round_film", {2997, 125}},
    {"ntsc_round_video", {2997, 100}},
    {"ntsc_round_double", {2997, 50}},
    {"ntsc_round_quad", {2997, 25}},
    {"film", {24, 1}},
    {"pal_film", {25, 1}},
    {"pal_video", {25, 1}},
    {"pal_double", {50, 1}},
    {"pal_quad", {100, 1}},
}};

} // namespace

Fraction FpsFromFloat(double Fps) {
    if (std::optional<Fraction> Ntsc = NtscFraction(Fps))
        return *Ntsc;
    return SimplestFraction(Fps);
}

std::optional<Fraction> FpsPreset(const std::string& Name) {
    for (const Preset& P : Presets)
        if (SameName(P.Name, Name))
            return P.Rate;
    return std::nullopt;
}

} // namespace qavs
