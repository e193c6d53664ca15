#pragma once
// Pure readers of the outside tools' output: the encoder's version line,
// the renderer's report line and the encoder's progress lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int32_t MinimumRevision = 1647;

// The revision of a line such as "x264 0.98.1649M 8a9608b"; -1 when the
// line is no version line.
int32_t RevisionOfLine(const std::string& Line);
// The last version line wins, as the scan runs from the last line.
int32_t FindEncoderRevision(const std::vector<std::string>& Lines);

// What the renderer reported; -1 where it reported nothing.
struct TSourceInfo {
    int32_t Width = -1;
    int32_t Height = -1;
    int32_t Frames = -1;
    int32_t RateNum = -1;
    int32_t RateDen = -1;
};

// Reads "PATH: WxH, NUM/DEN fps, N frames" into Info; other lines leave it.
void ReadReportLine(const std::string& Line, TSourceInfo& Info);
// Euclid with truncating remainders: negative or 0 for such inputs.
int32_t EuclidGcd(int32_t A, int32_t B);
void ReduceFrameRate(TSourceInfo& Info);
// Every line in order (a later report overwrites), then the rate reduced.
TSourceInfo AnalyseReport(const std::vector<std::string>& Lines);

// x264's progress line, "[45.2%] 452/1000 frames, 112.34 fps, 1234.56 kb/s,
// eta 0:00:05", read once for the progress bar and the terminal's line; -1
// or empty where the line left a figure out.
struct TEncoderProgress {
    // The whole percent of the bracket before the "%]": x264 writes one
    // decimal, which is dropped; -1 when the bracket holds no such figure.
    int32_t WholePercent = -1;
    // The line starts with the bracketed percent, as x264's own does; the
    // figures below are read only then ("indexing input file [4.2%]" has
    // none).
    bool Figures = false;
    double Percent = -1;
    int64_t Frame = -1;
    int64_t Frames = -1;
    double Fps = -1;
    double KbitPerSecond = -1;
    std::string Eta;
    // What runs instead of the encoder ("[45.2%] Muxing audio..." gives
    // "Muxing audio"); empty for the encoder itself.
    std::string Activity;
};

// None for a status without x264's "%]" ("Initializing ...").
std::optional<TEncoderProgress> ParseEncoderProgress(const std::string& Status);

// What a run shows as its status: a progress line with the figures read
// from it, or a text of the program's own (no figures).
struct TRunStatus {
    std::string Text;
    std::optional<TEncoderProgress> Progress;
};

struct TOutputLine {
    // The line without an "[info]:" prefix, trimmed.
    std::string Examined;
    bool Progress = false;
    // The whole percent of a progress line; -1 when it has none.
    int32_t Percent = -1;
    // A progress line as the status shows it.
    TRunStatus Status;
};

TOutputLine ExamineOutputLine(const std::string& Line);
