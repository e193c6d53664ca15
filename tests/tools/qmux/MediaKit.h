// Sources with audio, subtitles and chapters made by ffmpeg, and what
// ffprobe and ffmpeg read back from the results.
#pragma once

#include <string>
#include <vector>

#include "TestKit.h"

namespace qm_test {

struct TProbedStream {
    std::string Type; // "video", "audio", "subtitle"
    std::string Codec;
    std::string Language;
    double Start = 0;
    double Duration = 0; // 0 where the container tells none
};

struct TProbe {
    std::vector<TProbedStream> Streams;
    int Chapters = 0;
    std::vector<double> ChapterStarts; // in seconds
    // The container's.
    double Duration = 0;
    // From the earliest stream start to the latest stream end.
    double StreamSpan() const;

    std::vector<std::string> Codecs(const std::string& Type) const;
    // The language tags of the streams of one type, in the file's order.
    std::vector<std::string> Languages(const std::string& Type) const;
    const TProbedStream* First(const std::string& Type) const;
};

TProbe ProbeMedia(const std::string& Path);
// The packet checksums of one stream ("a:1", "v:0"), as stream copy keeps them.
std::vector<std::string> PacketSums(const std::string& Path, const std::string& Stream);

// The presentation times of one stream's packets in seconds, sorted.
std::vector<double> PacketTimes(const std::string& Path, const std::string& Stream);
// The first subtitle stream as ffmpeg writes it in SubRip: text and times.
std::string SubtitleText(const std::string& Path);
// The types of an MP4 file's top-level boxes ("ftyp", "moov", ...), in the
// file's order, read from its bytes.
std::vector<std::string> TopLevelBoxes(const std::string& Path);

// Runs ffmpeg with Args after "-v error -y"; true when it exited 0.
bool Ffmpeg(const std::vector<std::string>& Args);
// 1.5 s of 96x64 video starting at 0.5 s, with AAC stereo ("ger") and AAC
// mono ("eng").
bool MakeTwoAudioMp4(const std::string& Path);
// Video, Opus audio, an SRT subtitle and two chapters in Matroska.
bool MakeOpusSubsMkv(const std::string& Path, const TTempDir& Scratch);
// As MakeOpusSubsMkv, with AAC ("eng") and AC-3 ("ger") audio and the
// subtitle in "fre".
bool MakeAacAc3SubsMkv(const std::string& Path, const TTempDir& Scratch);
// 4 s of 64x36 video starting 0.2 s after its AAC audio, with chapters at
// 0, 1.5 and 3 s, in Matroska.
bool MakeLateVideoMkv(const std::string& Path, const TTempDir& Scratch);
// 25 frames 0.04 s apart, then 25 frames 0.08 s apart, with AAC audio.
bool MakeVariableRateMkv(const std::string& Path);
// 1.5 s of 96x64 video with AAC audio in "eng", "ger" (the default) and
// none, SubRip subtitles in "eng" and "ger", and two chapters, in Matroska.
bool MakeLanguagesMkv(const std::string& Path, const TTempDir& Scratch);
// 1.5 s of 96x64 video with ASS subtitles and a font attached, in Matroska.
bool MakeAssFontMkv(const std::string& Path, const std::string& Font, const TTempDir& Scratch);
// The bytes of the output's first attachment, as ffmpeg dumps it.
std::string FirstAttachment(const std::string& Path, const TTempDir& Scratch);
// x264 with its ffms input, as the encode runs it.
bool EncodeWithX264(const std::string& Source, const std::string& Output,
                    const std::string& IndexFile, const std::string& Preset = "ultrafast");

} // namespace qm_test
