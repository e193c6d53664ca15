/*
 * Runs ffmpeg and ffprobe as child processes through RunProgram, both to build test sources and to
 * read results back: streams, packet checksums and times, subtitles, and the MP4 box layout. Every
 * generator goes through Ffmpeg, which puts "-v error -y" in front of its arguments and reports
 * success by exit code alone. The readers parse the tools' text output line by line with
 * SplitLines. ProbeMedia turns ffprobe's sectioned output into a TProbe, whose accessors then
 * filter the streams by type. The Matroska generators first write side files under fixed names
 * into the caller's scratch folder, so each call overwrites the files of the one before.
 */
#include "MediaKit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace qm_test {

namespace {

using namespace std::chrono_literals;

// Splits on '\n' with getline: a trailing newline adds no empty last element, empty text gives an
// empty vector, and a '\r' stays at the end of its line.
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

// Takes one key=value line of a [STREAM] section and ignores keys it does not know. The "N/A" that
// ffprobe prints for an unknown time leaves Start or Duration at 0, and strtod also gives 0 for
// text it cannot read.
void ReadStreamField(const std::string& Key, const std::string& Value, TProbedStream& Stream) {
    if (Key == "codec_type")
        Stream.Type = Value;
    else if (Key == "codec_name")
        Stream.Codec = Value;
    else if (Key == "TAG:language")
        Stream.Language = Value;
    else if (Key == "start_time" && Value != "N/A")
        Stream.Start = std::strtod(Value.c_str(), nullptr);
    else if (Key == "duration" && Value != "N/A")
        Stream.Duration = std::strtod(Value.c_str(), nullptr);
}

} // namespace

// Codec names of the streams whose Type matches exactly, in the file's order; empty when no stream
// matches.
std::vector<std::string> TProbe::Codecs(const std::string& Type) const {
    std::vector<std::string> Found;
    for (const TProbedStream& Stream : Streams)
        if (Stream.Type == Type)
            Found.push_back(Stream.Codec);
    return Found;
}

std::vector<std::string> TProbe::Languages(const std::string& Type) const {
    std::vector<std::string> Found;
    // A stream without a language tag adds an empty string, so the result always has one entry per
    // stream of that type.
    for (const TProbedStream& Stream : Streams)
        if (Stream.Type == Type)
            Found.push_back(Stream.Language);
    return Found;
}

// First starts at 1e9 so that any real start is below it. With no streams the loop does nothing
// and the result is 0 - 1e9. Example: starts 0.5 and 0.5 with durations 1.5 and 1.4 give First
// 0.5, Last 2.0 and a span of 1.5. A stream with Duration 0 counts only its start.
double TProbe::StreamSpan() const {
    double First = 1e9;
    double Last = 0;
    for (const TProbedStream& Stream : Streams) {
        First = std::min(First, Stream.Start);
        Last = std::max(Last, Stream.Start + Stream.Duration);
    }
    return Last - First;
}

// Returns a pointer into Streams, valid only while this TProbe lives and Streams is not changed;
// nullptr when no stream has the type.
const TProbedStream* TProbe::First(const std::string& Type) const {
    for (const TProbedStream& Stream : Streams)
        if (Stream.Type == Type)
            return &Stream;
    return nullptr;
}

// ffprobe's default writer prints each section between "[NAME]" and "[/NAME]" lines, with one
// key=value per line and stream tags as "TAG:key=value". When ffprobe fails its output is empty
// and an empty TProbe comes back.
TProbe ProbeMedia(const std::string& Path) {
    const TOutcome Run =
        RunProgram({"ffprobe", "-v", "error", "-show_entries",
                    "stream=index,codec_type,codec_name,start_time,duration:stream_tags=language:"
                    "format=duration:chapter=id,start_time",
                    Path},
                   {}, 30s);
    TProbe Probe;
    std::string Section;
    for (const std::string& Line : SplitLines(Run.Out)) {
        // Without '=' the whole line becomes Key and Value is empty, which covers the section
        // marker lines.
        const size_t Equals = Line.find('=');
        const std::string Key = Line.substr(0, Equals);
        const std::string Value = Equals == std::string::npos ? "" : Line.substr(Equals + 1);
        // The stream is appended before the section switch below, so Streams.back() already exists
        // when that stream's fields arrive.
        if (Line == "[STREAM]")
            Probe.Streams.emplace_back();
        else if (Line == "[CHAPTER]")
            ++Probe.Chapters;
        // Any line longer than two characters that opens with '[' but not "[/" becomes the current
        // section. Closing markers fall through to the branches below: inside a stream,
        // "[/STREAM]" reaches ReadStreamField as an unknown key and is ignored. Section therefore
        // stays set until the next opening marker.
        if (Line.size() > 2 && Line[0] == '[' && Line[1] != '/')
            Section = Line;
        else if (Section == "[STREAM]")
            ReadStreamField(Key, Value, Probe.Streams.back());
        else if (Section == "[FORMAT]" && Key == "duration")
            Probe.Duration = std::strtod(Value.c_str(), nullptr);
        else if (Section == "[CHAPTER]" && Key == "start_time")
            Probe.ChapterStarts.push_back(std::strtod(Value.c_str(), nullptr));
    }
    return Probe;
}

// framemd5 prints comment lines starting with '#' and one line per packet whose last
// comma-separated field is the MD5. Because this is a stream copy, the sums describe the stored
// packets, so two files holding the same packets compare equal whatever their container. Stream is
// appended to "0:", so "a:1" maps "0:a:1".
std::vector<std::string> PacketSums(const std::string& Path, const std::string& Stream) {
    const TOutcome Run = RunProgram({"ffmpeg", "-v", "error", "-i", Path, "-map", "0:" + Stream,
                                     "-c", "copy", "-f", "framemd5", "-"},
                                    {}, 30s);
    std::vector<std::string> Sums;
    for (const std::string& Line : SplitLines(Run.Out))
        if (!Line.empty() && Line[0] != '#')
            Sums.push_back(Line.substr(Line.rfind(',') + 1));
    return Sums;
}

// csv=p=0 prints one pts_time per line. A packet without a time prints "N/A", which strtod reads
// as 0.
std::vector<double> PacketTimes(const std::string& Path, const std::string& Stream) {
    const TOutcome Run = RunProgram({"ffprobe", "-v", "error", "-select_streams", Stream,
                                     "-show_entries", "packet=pts_time", "-of", "csv=p=0", Path},
                                    {}, 30s);
    std::vector<double> Times;
    for (const std::string& Line : SplitLines(Run.Out))
        if (!Line.empty())
            Times.push_back(std::strtod(Line.c_str(), nullptr));
    // Packets come out in decode order, which differs from presentation order when B-frames are
    // used; sorting makes the result independent of that.
    std::sort(Times.begin(), Times.end());
    return Times;
}

// When the file has no subtitle stream ffmpeg fails and the result is empty.
std::string SubtitleText(const std::string& Path) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", Path, "-map", "0:s:0", "-f", "srt", "-"}, {},
                      30s)
        .Out;
}

// Every box starts with a 4-byte big-endian size followed by a 4-byte type. Example: bytes 00 00
// 00 20 followed by "ftyp" give Size 32, so the next box is read at offset 32.
std::vector<std::string> TopLevelBoxes(const std::string& Path) {
    const std::string Bytes = ReadFile(Path);
    // Reads Size bytes from At as a big-endian number; callers check the bounds before calling.
    const auto Number = [&](size_t At, int Size) {
        uint64_t Value = 0;
        for (int I = 0; I < Size; ++I)
            Value = Value << 8 | uint8_t(Bytes[At + I]);
        return Value;
    };
    std::vector<std::string> Types;
    // Stops when fewer than 8 bytes, a full box header, remain.
    for (size_t At = 0; At + 8 <= Bytes.size();) {
        uint64_t Size = Number(At, 4);
        // The type is recorded before the size is checked, so even a box with an unusable size is
        // listed.
        Types.push_back(Bytes.substr(At + 4, 4));
        // 1: a 64-bit size follows the type; 0: the box runs to the end.
        if (Size == 1 && At + 16 <= Bytes.size())
            Size = Number(At + 8, 8);
        else if (Size == 0)
            Size = Bytes.size() - At;
        // A size below 8 cannot hold a header and would not move At forward; this also stops on
        // Size 1 when the 64-bit size does not fit in the rest of the file.
        if (Size < 8)
            break;
        At += Size;
    }
    return Types;
}

// -y lets ffmpeg overwrite an existing output; each run gets a 60 s deadline.
bool Ffmpeg(const std::vector<std::string>& Args) {
    std::vector<std::string> Full{"ffmpeg", "-v", "error", "-y"};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return RunProgram(Full, {}, 60s).ExitCode == 0;
}

// Three lavfi inputs, a test picture and two sine tones, are all mapped into one file. -ac:a:0 2
// and -ac:a:1 1 make the first audio stereo and the second mono, and -output_ts_offset 0.5 shifts
// every timestamp so the file starts at 0.5 s.
bool MakeTwoAudioMp4(const std::string& Path) {
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=96x64:r=25:d=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=440:d=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=880:d=1.5",
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-ac:a:0",
                   "2",
                   "-ac:a:1",
                   "1",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:a",
                   "aac",
                   "-metadata:s:a:0",
                   "language=ger",
                   "-metadata:s:a:1",
                   "language=eng",
                   "-output_ts_offset",
                   "0.5",
                   Path});
}

namespace {

// Two subtitles and two chapters over 1.5 s, as files ffmpeg reads.
std::pair<std::string, std::string> WriteSubsAndChapters(const TTempDir& Scratch) {
    // Both files have fixed names, so each call overwrites the previous ones. Chapter times are in
    // TIMEBASE 1/1000: END=700 is 0.7 s, giving chapters 0 to 0.7 s and 0.7 to 1.5 s. WriteFile's
    // result is not checked; a failed write shows up later as a failing ffmpeg run.
    const std::string Subs = Scratch / "subs.srt";
    const std::string Chapters = Scratch / "chapters.txt";
    WriteFile(Subs, "1\n00:00:00,200 --> 00:00:00,900\nHello\n\n"
                    "2\n00:00:01,000 --> 00:00:01,400\nAgain\n");
    WriteFile(Chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=700\ntitle=One\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=700\nEND=1500\ntitle=Two\n");
    return {Subs, Chapters};
}

} // namespace

// Input 3, the chapters file, is used only by -map_chapters and is not mapped as a stream.
bool MakeOpusSubsMkv(const std::string& Path, const TTempDir& Scratch) {
    const auto [Subs, Chapters] = WriteSubsAndChapters(Scratch);
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=96x64:r=25:d=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=440:d=1.5",
                   "-i",
                   Subs,
                   "-i",
                   Chapters,
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-map_chapters",
                   "3",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:a",
                   "libopus",
                   "-c:s",
                   "srt",
                   "-metadata:s:a:0",
                   "language=fre",
                   Path});
}

// Inputs are numbered 0 to 4: video, the two tones, subtitles and chapters. -c:a:0 and -c:a:1 pick
// a different codec for each output audio stream.
bool MakeAacAc3SubsMkv(const std::string& Path, const TTempDir& Scratch) {
    const auto [Subs, Chapters] = WriteSubsAndChapters(Scratch);
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=96x64:r=25:d=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=440:d=1.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=f=880:d=1.5",
                   "-i",
                   Subs,
                   "-i",
                   Chapters,
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-map",
                   "2",
                   "-map",
                   "3",
                   "-map_chapters",
                   "4",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:a:0",
                   "aac",
                   "-c:a:1",
                   "ac3",
                   "-c:s",
                   "srt",
                   "-metadata:s:a:0",
                   "language=eng",
                   "-metadata:s:a:1",
                   "language=ger",
                   "-metadata:s:s:0",
                   "language=fre",
                   Path});
}

// The same subtitle file is read twice as inputs 4 and 5 so that the output has two subtitle
// streams, and the chapters are input 6. The third audio stream gets no language tag. Clearing the
// disposition of a:0 and a:2 and setting default on a:1 makes the second audio the default track.
bool MakeLanguagesMkv(const std::string& Path, const TTempDir& Scratch) {
    const auto [Subs, Chapters] = WriteSubsAndChapters(Scratch);
    std::vector<std::string> Args{"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1.5"};
    for (const char* Tone : {"sine=f=440:d=1.5", "sine=f=660:d=1.5", "sine=f=880:d=1.5"})
        Args.insert(Args.end(), {"-f", "lavfi", "-i", Tone});
    Args.insert(Args.end(), {"-i",
                             Subs,
                             "-i",
                             Subs,
                             "-i",
                             Chapters,
                             "-map",
                             "0",
                             "-map",
                             "1",
                             "-map",
                             "2",
                             "-map",
                             "3",
                             "-map",
                             "4",
                             "-map",
                             "5",
                             "-map_chapters",
                             "6",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-c:a",
                             "aac",
                             "-c:s",
                             "srt",
                             "-metadata:s:a:0",
                             "language=eng",
                             "-metadata:s:a:1",
                             "language=ger",
                             "-metadata:s:s:0",
                             "language=eng",
                             "-metadata:s:s:1",
                             "language=ger",
                             "-disposition:a:0",
                             "0",
                             "-disposition:a:1",
                             "default",
                             "-disposition:a:2",
                             "0",
                             Path});
    return Ffmpeg(Args);
}

bool MakeAssFontMkv(const std::string& Path, const std::string& Font, const TTempDir& Scratch) {
    // The script's PlayResX and PlayResY match the 96x64 video; the Default style names a font
    // family that the attached Font file is expected to supply.
    const std::string Subs = Scratch / "styled.ass";
    WriteFile(Subs,
              "[Script Info]\nScriptType: v4.00+\nPlayResX: 96\nPlayResY: 64\n\n"
              "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
              "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
              "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
              "MarginV, Encoding\nStyle: Default,Quell Sans,20,&H00FFFFFF,&H000000FF,&H00000000,"
              "&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
              "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
              "Effect, Text\n"
              "Dialogue: 0,0:00:00.20,0:00:00.90,Default,,0,0,0,,{\\i1}Hello{\\i0}\n"
              "Dialogue: 0,0:00:01.00,0:00:01.40,Default,,0,0,0,,Again\n");
    // -attach adds Font as an attachment stream; the mimetype and filename tags on t:0 are set
    // because ffmpeg's Matroska muxer requires a mimetype for attachments.
    return Ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=96x64:r=25:d=1.5",
                   "-i",
                   Subs,
                   "-map",
                   "0",
                   "-map",
                   "1",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:s",
                   "ass",
                   "-attach",
                   Font,
                   "-metadata:s:t:0",
                   "mimetype=font/ttf",
                   "-metadata:s:t:0",
                   "filename=quell.ttf",
                   Path});
}

std::string FirstAttachment(const std::string& Path, const TTempDir& Scratch) {
    const std::string Dumped = Scratch / "attachment.bin";
    // The old dump is removed first so that a file left by an earlier call is never returned when
    // this dump fails.
    fs::remove(Dumped);
    // ffmpeg dumps while it opens the input, then finds no output to write.
    RunProgram({"ffmpeg", "-v", "quiet", "-y", "-dump_attachment:t:0", Dumped, "-i", Path}, {},
               30s);
    // The exit code is ignored because ffmpeg always ends in an error here; only the dumped file
    // counts, and without it the result is empty.
    return fs::exists(Dumped) ? ReadFile(Dumped) : std::string();
}

// Three chapters in milliseconds: 0 to 1.5 s, 1.5 to 3 s and 3 to 4 s.
bool MakeLateVideoMkv(const std::string& Path, const TTempDir& Scratch) {
    const std::string Chapters = Scratch / "late chapters.txt";
    WriteFile(Chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=4000\n");
    // -itsoffset applies only to the input that follows it, so the video starts 0.2 s after the
    // audio.
    return Ffmpeg({"-itsoffset", "0.2", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=4", "-f",
                   "lavfi", "-i", "sine=d=4", "-i", Chapters, "-map", "0", "-map", "1",
                   "-map_chapters", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                   Path});
}

// setpts places frame N at N*0.04 s for the first 25 frames (0 to 0.96 s) and at 1 + (N-25)*0.08 s
// after that (frame 25 at 1.0 s, frame 49 at 2.92 s). -vsync vfr keeps these times instead of
// dropping or doubling frames to reach a constant rate. The audio runs 3 s.
bool MakeVariableRateMkv(const std::string& Path) {
    return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=2", "-f", "lavfi", "-i",
                   "sine=d=3", "-vf", "setpts='if(lt(N,25),N*0.04,1+(N-25)*0.08)/TB'", "-vsync",
                   "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", Path});
}

// Runs the program folder's x264 at CRF 30, reading Source through its ffms demuxer with the index
// written to IndexFile; true only when x264 exits 0 within 60 s.
bool EncodeWithX264(const std::string& Source, const std::string& Output,
                    const std::string& IndexFile, const std::string& Preset) {
    return RunProgram({std::string(QM_BIN_DIR) + "/x264", "--preset", Preset, "--crf", "30",
                       "--output", Output, "--demuxer", "ffms", "--index", IndexFile, Source},
                      {}, 60s)
               .ExitCode == 0;
}

} // namespace qm_test
