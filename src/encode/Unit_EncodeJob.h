#pragma once
// The parameters of one encoder run, filled by the main window and copied
// into the encoder thread.

#include <cstdint>
#include <string>

enum TRCMode : uint8_t {
    rcCRF = 0,
    rcQP = 1,
    rcBitrate = 2,
};

// The source's audio, subtitles and chapters after the encode.
enum TAudioMode : uint8_t {
    amKeep = 0,
    amNone = 1,
};

struct TEncodeJob {
    std::string SourceFile;
    // Also the stem of the 2-pass statistics file.
    std::string OutputFile;
    // Any value outside TRCMode adds no rate-control argument.
    uint8_t RCMode = rcCRF;
    // CRF and QP: the value times 100; bitrate: kbit/s.
    int32_t RCValue = 0;
    // 0 single pass, 1 and 2 the passes of a 2-pass encode.
    uint8_t Pass = 0;
    std::string Preset;
    std::string Tune;
    std::string Profile;
    std::string CustomParams;
    bool X64 = false;
    // MByte for pipebuf; negative asks for a size derived from the resolution.
    int32_t PipeBufferSize = 0;
    // Copied into the output after the encode (a media-file source, not pass 1).
    uint8_t Audio = amKeep;
};
