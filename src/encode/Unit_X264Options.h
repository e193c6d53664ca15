#pragma once
// What the program knows of x264's options: the choices its windows offer,
// the names it sets itself or that x264 no longer reads, and how x264 reads
// a word of its command line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lists in their shown order: the settings file stores list positions.
// The default of each is x264's own and stays off the command line.
inline constexpr std::array<std::string_view, 9> Presets = {
    "Ultrafast", "Veryfast", "Faster", "Fast", "Medium", "Slow", "Slower", "Veryslow", "Placebo"};
inline constexpr int32_t DefaultPreset = 4;
inline constexpr std::array<std::string_view, 7> Tunings = {"None", "Film", "Animation", "Grain",
                                                            "PSNR", "SSIM", "Touhou"};
inline constexpr int32_t DefaultTuning = 0;
inline constexpr std::array<std::string_view, 3> Profiles = {"High", "Main", "Baseline"};
inline constexpr int32_t DefaultProfile = 0;

// Rate control: the modes in their shown order, the quantizer or rate
// factor and the bitrate (kbit/s) with their ranges and defaults.
inline constexpr std::array<std::string_view, 4> RateControlModes = {"CRF", "QP", "2-Pass", "ABR"};
struct TValueRange {
    double Minimum;
    double Maximum;
    double Default;
    double Step;
};
inline constexpr TValueRange QuantizerRange = {0, 52, 21, 1};
inline constexpr TValueRange BitrateRange = {0, 100000, 2000, 100};
// A typed bitrate below this is raised to it when the box is left.
inline constexpr int32_t MinimumBitrate = 25;
// The quantizer or CRF value as the encoder job takes it: times 100, to the
// nearest integer, halves to the even neighbour.
int32_t QuantizerRCValue(double Value);

// Options the encoder no longer knows, without dashes.
inline constexpr std::array<std::string_view, 8> ObsoleteOptions = {
    "8", "8x8dct", "mixed-refs", "no-psnr", "no-ssim", "progress", "w", "weightb"};

// Options the program puts on the encoder's command line itself, or that
// would make the encoder stop before encoding.
inline constexpr std::array<std::string_view, 30> ReservedOptions = {
    "B",      "bitrate", "crf",      "demuxer",     "fps",     "frames", "fullhelp", "h",
    "help",   "index",   "longhelp", "no-progress", "muxer",   "o",      "output",   "p",
    "pass",   "preset",  "profile",  "q",           "qp",      "quiet",  "stats",    "stdin",
    "stdout", "tune",    "V",        "v",           "verbose", "version"};

// Every long option name (without dashes) that a help text shows.
std::vector<std::string> ParseLongOptionNames(const std::vector<std::string>& HelpLines);

// Name as x264's option parser reads it: itself when Known holds it, else
// the one name of Known that starts with it; unchanged when none or several do.
std::string ResolveLongName(const std::string& Name, const std::vector<std::string>& Known);
