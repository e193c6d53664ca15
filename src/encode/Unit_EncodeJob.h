#pragma once
// One encode job, as the window, the command line, the queue, the workflows
// and the history all hold it. Its fields are described once, in
// Unit_JobFields.

#include <cstdint>
#include <string>

// The window's rate-control list in its shown order, which the settings
// file and queue.json store. Any other value adds no rate-control argument.
enum TRCMode : uint8_t {
    rcCRF = 0,
    rcQP = 1,
    rcTwoPass = 2,
    rcABR = 3,
};

// The source's audio, subtitles and chapters after the encode.
enum TAudioMode : uint8_t {
    amKeep = 0,
    amNone = 1,
};

// How kept audio goes into the output.
enum TAudioCodec : uint8_t {
    // As it is, converted to AAC only where the container cannot hold it.
    acCopy = 0,
    acAac = 1,
};

// What a job encodes with.
struct TJobSettings {
    TRCMode RCMode = rcCRF;
    // CRF and QP: the quantizer (21.5); 2-Pass and ABR: kbit/s.
    double RCValue = 21;
    // The names the window's lists show ("Medium", "None", "High").
    std::string Preset = "Medium";
    std::string Tune = "None";
    std::string Profile = "High";
    // Further x264 options as typed.
    std::string Params;
    bool PipeRoute = false;
    // MByte for pipebuf; negative asks for a size derived from the resolution.
    int32_t PipeBuffer = 4;
    // Copied into the output after the encode (a media-file source, not pass 1).
    TAudioMode Audio = amKeep;
    // Of the audio kept: "" all, "first", or ISO 639-2 codes ("ger,eng").
    std::string AudioTracks;
    // "" as Audio (all, or none with amNone), "keep", "none" or codes.
    std::string SubtitleTracks;
    // "" as Audio, "Keep" or "None".
    std::string Chapters;
    TAudioCodec AudioCodec = acCopy;
    // Keys of a stored settings object this build does not know, kept as written
    // (JSON object text).
    std::string UnknownKeys;
};

struct TEncodeJob {
    std::string SourceFile;
    // Also the stem of the 2-pass statistics file.
    std::string OutputFile;
    TJobSettings Settings;
    // 0 single pass, 1 and 2 the passes of a 2-pass encode.
    uint8_t Pass = 0;
    // Where the run's log goes ("" for the state folder's x264_x64.log); a
    // second pass adds to its first pass's. Never saved with the job.
    std::string LogFile{};
};

inline bool IsTwoPass(const TJobSettings& Settings) {
    return Settings.RCMode == rcTwoPass;
}

// 2-Pass and ABR: RCValue is a bitrate.
inline bool IsBitrateMode(TRCMode Mode) {
    return Mode == rcTwoPass || Mode == rcABR;
}
