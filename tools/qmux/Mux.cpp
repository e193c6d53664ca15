#include "Mux.h"

#include "AudioConvert.h"
#include "Lav.h"
#include "Selection.h"
#include "TextSubs.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

namespace qmux {

volatile std::sig_atomic_t StopRequested = 0;

namespace {

// The container x264 chose: by the extension, raw H.264 for any other.
const char* ContainerOf(const std::string& Path) {
    const size_t Dot = Path.rfind('.');
    const size_t Slash = Path.rfind('/');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return "h264";
    const std::string Extension = Path.substr(Dot + 1);
    const std::pair<const char*, const char*> Known[] = {
        {"mkv", "matroska"}, {"flv", "flv"}, {"mp4", "mp4"}};
    for (const auto& [Ending, Name] : Known)
        if (strcasecmp(Extension.c_str(), Ending) == 0)
            return Name;
    return "h264";
}

// One input read packet by packet, its streams mapped to the output's.
struct TFeed {
    AVFormatContext* Input = nullptr;
    // Output index per input stream; -1 for one that is not copied. Empty
    // for an input that is not read at all.
    std::vector<int> Map;
    // Per input stream, the rewriter of text subtitles that go in rewritten
    // and the converter of audio that goes in as AAC.
    std::vector<std::unique_ptr<TTextRewrite>> Text;
    std::vector<std::unique_ptr<TAacConvert>> Aac;
    // Added to every timestamp, in AV_TIME_BASE units.
    int64_t Shift = 0;
    // Read to learn where the feed starts; written before the rest.
    std::deque<TPacket> Ahead;
    TPacket Next = NewPacket();
    bool Pending = false;
    // Where the feed stands, in AV_TIME_BASE units: orders the feeds.
    int64_t Position = INT64_MIN;
};

// The first video stream that is no cover picture; null for none.
const AVStream* MainVideo(const AVFormatContext& Input) {
    for (unsigned I = 0; I < Input.nb_streams; ++I) {
        const AVStream* Stream = Input.streams[I];
        if (Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(Stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return Stream;
    }
    return nullptr;
}

// The first pts of the stream x264's ffms input reads (the first video
// stream), which is where x264 puts its own start.
int64_t VideoStart(const AVFormatContext& Input) {
    const AVStream* Stream = MainVideo(Input);
    if (!Stream || Stream->start_time == AV_NOPTS_VALUE)
        return 0;
    return av_rescale_q(Stream->start_time, Stream->time_base, AV_TIME_BASE_Q);
}

AVStream& AddStream(AVFormatContext& Output, const AVStream& From) {
    AVStream* To = avformat_new_stream(&Output, nullptr);
    if (!To)
        throw TMuxError("out of memory");
    Check(avcodec_parameters_copy(To->codecpar, From.codecpar), "cannot copy a stream");
    // The output container picks its own tag for the codec.
    To->codecpar->codec_tag = 0;
    To->time_base = From.time_base;
    To->avg_frame_rate = From.avg_frame_rate;
    To->r_frame_rate = From.r_frame_rate;
    To->sample_aspect_ratio = From.sample_aspect_ratio;
    To->disposition = From.disposition;
    Check(av_dict_copy(&To->metadata, From.metadata, 0), "cannot copy a stream's tags");
    return *To;
}

void AddChapter(AVFormatContext& Output, const AVChapter& From, int64_t Shift) {
    const int64_t Offset = av_rescale_q(Shift, AV_TIME_BASE_Q, From.time_base);
    if (From.end + Offset <= 0)
        return;
    auto* List = static_cast<AVChapter**>(
        av_realloc_array(Output.chapters, Output.nb_chapters + 1, sizeof(AVChapter*)));
    if (!List)
        throw TMuxError("out of memory");
    Output.chapters = List;
    auto* To = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!To)
        throw TMuxError("out of memory");
    // Owned by the output context from here on.
    Output.chapters[Output.nb_chapters++] = To;
    To->id = From.id;
    To->time_base = From.time_base;
    To->start = std::max<int64_t>(From.start + Offset, 0);
    To->end = From.end + Offset;
    Check(av_dict_copy(&To->metadata, From.metadata, 0), "cannot copy a chapter's tags");
}

// MP4's muxer reads its output back by this name to put the index first.
TOutput OpenOutput(const AVOutputFormat& Format, const std::string& Path) {
    AVFormatContext* Raw = nullptr;
    Check(avformat_alloc_output_context2(&Raw, &Format, nullptr, FileUrl(Path).c_str()),
          "cannot set up the output");
    TOutput Output(Raw);
    Output->protocol_whitelist = av_strdup("file");
    if (!Output->protocol_whitelist)
        throw TMuxError("out of memory");
    return Output;
}

// Reads the next packet of a copied stream into Packet; false at the end.
bool ReadCopied(const TFeed& Feed, AVPacket& Packet) {
    if (Feed.Map.empty())
        return false;
    for (;;) {
        av_packet_unref(&Packet);
        const int Code = av_read_frame(Feed.Input, &Packet);
        if (Code == AVERROR_EOF)
            return false;
        Check(Code, std::string("cannot read \"") + Feed.Input->url + "\"");
        if (Feed.Map[Packet.stream_index] >= 0)
            return true;
    }
}

int64_t StampOr(int64_t Stamp, int64_t Otherwise) {
    return Stamp != AV_NOPTS_VALUE ? Stamp : Otherwise;
}

// One of the packet's timestamps in AV_TIME_BASE units, before the shift.
int64_t BaseTime(const TFeed& Feed, const AVPacket& Packet, int64_t Stamp) {
    if (Stamp == AV_NOPTS_VALUE)
        return Stamp;
    return av_rescale_q_rnd(Stamp, Feed.Input->streams[Packet.stream_index]->time_base,
                            AV_TIME_BASE_Q, AV_ROUND_DOWN);
}

// Takes the feed's next packet; false at its end.
bool Advance(TFeed& Feed) {
    if (!Feed.Ahead.empty()) {
        Feed.Next = std::move(Feed.Ahead.front());
        Feed.Ahead.pop_front();
    } else if (!ReadCopied(Feed, *Feed.Next)) {
        return Feed.Pending = false;
    }
    const AVPacket& Packet = *Feed.Next;
    const int64_t Time = BaseTime(Feed, Packet, StampOr(Packet.dts, Packet.pts));
    if (Time != AV_NOPTS_VALUE)
        Feed.Position = Time + Feed.Shift;
    return Feed.Pending = true;
}

// The earliest pts among the first packets of the feed's copied streams,
// shifted; INT64_MAX for none. Reads ahead until each stream has shown up,
// or 10 s past the earliest, the longest the muxer waits for a stream.
int64_t ShiftedStart(TFeed& Feed) {
    constexpr int64_t Wait = 10 * AV_TIME_BASE;
    std::vector<bool> Seen(Feed.Map.size());
    auto Missing = std::count_if(Feed.Map.begin(), Feed.Map.end(), [](int To) { return To >= 0; });
    int64_t Start = INT64_MAX;
    while (Missing > 0) {
        TPacket Packet = NewPacket();
        if (!ReadCopied(Feed, *Packet))
            break;
        const int Index = Packet->stream_index;
        int64_t Time = BaseTime(Feed, *Packet, StampOr(Packet->pts, Packet->dts));
        if (Time != AV_NOPTS_VALUE && Feed.Aac[Index])
            Time -= Feed.Aac[Index]->Lead();
        Feed.Ahead.push_back(std::move(Packet));
        if (Time == AV_NOPTS_VALUE)
            continue;
        if (!Seen[Index]) {
            Seen[Index] = true;
            --Missing;
        }
        Start = std::min(Start, Time);
        if (Time > Start + Wait)
            break;
    }
    return Start == INT64_MAX ? Start : Start + Feed.Shift;
}

// The muxer moves every stream later when one would start before 0, but
// not the chapters; moving the feeds here instead keeps the chapters where
// the source's streams go.
void StartAtZeroOrLater(TFeed& Video, TFeed& Source) {
    const int64_t Start = std::min(ShiftedStart(Video), ShiftedStart(Source));
    if (Start >= 0)
        return;
    Video.Shift -= Start;
    Source.Shift -= Start;
}

void Shift(AVPacket& Packet, AVRational TimeBase, int64_t Shift) {
    const int64_t Offset = av_rescale_q(Shift, AV_TIME_BASE_Q, TimeBase);
    if (Packet.pts != AV_NOPTS_VALUE)
        Packet.pts += Offset;
    if (Packet.dts != AV_NOPTS_VALUE)
        Packet.dts += Offset;
}

// Packet comes in From, from the input stream Index.
void Write(AVFormatContext& Output, const TFeed& Feed, int Index, AVPacket& Packet,
           AVRational From) {
    Packet.stream_index = Feed.Map[Index];
    Shift(Packet, From, Feed.Shift);
    av_packet_rescale_ts(&Packet, From, Output.streams[Packet.stream_index]->time_base);
    Packet.pos = -1;
    Check(av_interleaved_write_frame(&Output, &Packet), "cannot write the output");
}

// What the converter has ready of the input stream Index.
void WriteConverted(AVFormatContext& Output, const TFeed& Feed, int Index) {
    TAacConvert& Convert = *Feed.Aac[Index];
    for (TPacket Packet = NewPacket(); Convert.Take(Packet);)
        Write(Output, Feed, Index, *Packet, Convert.TimeBase());
}

// Matroska leaves a frame's duration out where the next frame tells it,
// and so for the last one; MP4's edit list would then end the video a
// frame early.
void FillVideoDuration(AVPacket& Packet, const AVStream& Stream) {
    if (Packet.duration > 0 || Stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    const AVRational Rate =
        Stream.avg_frame_rate.num > 0 ? Stream.avg_frame_rate : Stream.r_frame_rate;
    if (Rate.num <= 0 || Rate.den <= 0)
        return;
    Packet.duration = av_rescale_q(1, av_inv_q(Rate), Stream.time_base);
}

void WriteNext(AVFormatContext& Output, TFeed& Feed) {
    AVPacket& Packet = *Feed.Next;
    const int Index = Packet.stream_index;
    if (TAacConvert* Convert = Feed.Aac[Index].get()) {
        Convert->Send(&Packet);
        WriteConverted(Output, Feed, Index);
        return;
    }
    if (TTextRewrite* Text = Feed.Text[Index].get(); Text && !Text->Rewrite(Packet))
        return;
    const AVStream& Stream = *Feed.Input->streams[Index];
    FillVideoDuration(Packet, Stream);
    Write(Output, Feed, Index, Packet, Stream.time_base);
}

// The converters' tails, once their input has ended.
void FinishConverted(AVFormatContext& Output, const TFeed& Feed) {
    for (size_t I = 0; I < Feed.Aac.size(); ++I)
        if (Feed.Aac[I]) {
            Feed.Aac[I]->Send(nullptr);
            WriteConverted(Output, Feed, int(I));
        }
}

// "[45.2%] Muxing audio...", as x264 writes its progress: a few times a
// second, and the end.
class TProgress {
  public:
    TProgress(int64_t Duration, const char* What) : Duration(Duration), What(What) { Show(0); }
    void At(int64_t Position) {
        if (Duration <= 0 || Position <= 0)
            return;
        const int Tenths = int(std::min<int64_t>(av_rescale(Position, 1000, Duration), 1000));
        if (Tenths <= Shown ||
            (Tenths < 1000 && std::chrono::steady_clock::now() - Last < Interval))
            return;
        Show(Tenths);
    }

  private:
    void Show(int Tenths) {
        Shown = Tenths;
        Last = std::chrono::steady_clock::now();
        std::fprintf(stderr, "[%d.%d%%] %s\r", Tenths / 10, Tenths % 10, What);
        std::fflush(stderr);
    }

    static constexpr std::chrono::milliseconds Interval{100};
    int64_t Duration;
    const char* What;
    int Shown = -1;
    std::chrono::steady_clock::time_point Last{};
};

void CopyPackets(AVFormatContext& Output, TFeed& Video, TFeed& Source, const char* What) {
    TProgress Progress(Video.Input->duration, What);
    Advance(Video);
    Advance(Source);
    while (Video.Pending || Source.Pending) {
        if (StopRequested)
            throw TMuxError("stopped");
        const bool TakeVideo =
            Video.Pending && (!Source.Pending || Video.Position <= Source.Position);
        TFeed& Feed = TakeVideo ? Video : Source;
        Progress.At(Feed.Position);
        WriteNext(Output, Feed);
        Advance(Feed);
    }
    FinishConverted(Output, Source);
    Progress.At(Video.Input->duration);
    std::fputc('\n', stderr);
}

// The demuxers skip the packets of the streams left unmapped, the source's
// video above all, instead of reading them only to drop them.
void DiscardUnmapped(const TFeed& Feed) {
    for (size_t I = 0; I < Feed.Map.size(); ++I)
        if (Feed.Map[I] < 0)
            Feed.Input->streams[I]->discard = AVDISCARD_ALL;
}

void MapStreams(AVFormatContext& Output, TFeed& Video, TFeed& Source, const TSelection& Selection) {
    Video.Map.assign(Video.Input->nb_streams, -1);
    for (unsigned I = 0; I < Video.Input->nb_streams; ++I) {
        if (Video.Input->streams[I]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        Video.Map[I] = int(Output.nb_streams);
        AddStream(Output, *Video.Input->streams[I]);
    }
    Video.Text.resize(Video.Map.size());
    Video.Aac.resize(Video.Map.size());
    // A source with nothing to copy is not read.
    Source.Map.assign(Selection.Streams.empty() ? 0 : Source.Input->nb_streams, -1);
    Source.Text.resize(Source.Map.size());
    Source.Aac.resize(Source.Map.size());
    for (const TPick& Pick : Selection.Streams) {
        const int I = Pick.Index;
        Source.Map[I] = int(Output.nb_streams);
        const AVStream& From = *Source.Input->streams[I];
        AVStream& To = AddStream(Output, From);
        if (Pick.How == TConvert::Text)
            Source.Text[I] = std::make_unique<TTextRewrite>(From, To, Pick.Target);
        else if (Pick.How == TConvert::Aac)
            Source.Aac[I] = std::make_unique<TAacConvert>(From, To, *Output.oformat);
    }
    // They have no packets: the muxer writes them from their parameters.
    for (const int I : Selection.Attachments)
        AddStream(Output, *Source.Input->streams[I]);
    DiscardUnmapped(Video);
    DiscardUnmapped(Source);
}

// x264 drops the source's display turn (a phone's portrait video): MP4
// carries it on as the source's matrix. The encoder turns the pictures
// themselves for the containers that cannot, so no other one gets it.
void KeepDisplayTurn(AVFormatContext& Output, const TFeed& Video, const TFeed& Source) {
    const AVStream* From = Source.Input ? MainVideo(*Source.Input) : nullptr;
    if (!From || std::strcmp(Output.oformat->name, "mp4") != 0)
        return;
    size_t Size = 0;
    const uint8_t* Matrix = av_stream_get_side_data(From, AV_PKT_DATA_DISPLAYMATRIX, &Size);
    if (!Matrix)
        return;
    for (const int To : Video.Map) {
        if (To < 0)
            continue;
        uint8_t* Copy =
            av_stream_new_side_data(Output.streams[To], AV_PKT_DATA_DISPLAYMATRIX, Size);
        if (!Copy)
            throw TMuxError("out of memory");
        std::memcpy(Copy, Matrix, Size);
    }
}

// MP4's index goes before the media, so that the file plays while it
// downloads.
void WriteHeader(AVFormatContext& Output) {
    AVDictionary* Options = nullptr;
    int Code = 0;
    if (std::strcmp(Output.oformat->name, "mp4") == 0)
        Code = av_dict_set(&Options, "movflags", "+faststart", 0);
    if (Code >= 0)
        Code = avformat_write_header(&Output, &Options);
    av_dict_free(&Options);
    Check(Code, "cannot start the output");
}

void WriteFile(const AVOutputFormat& Format, TFeed& Video, TFeed& Source,
               const TSelection& Selection, const TTempFile& Temp) {
    TOutput Output = OpenOutput(Format, Temp.Name());
    MapStreams(*Output, Video, Source, Selection);
    KeepDisplayTurn(*Output, Video, Source);
    StartAtZeroOrLater(Video, Source);
    for (unsigned I = 0; Selection.Chapters && I < Source.Input->nb_chapters; ++I)
        AddChapter(*Output, *Source.Input->chapters[I], Source.Shift);
    Check(av_dict_copy(&Output->metadata, Video.Input->metadata, 0), "cannot copy the tags");
    if (!(Format.flags & AVFMT_NOFILE))
        Check(avio_open(&Output->pb, FileUrl(Temp.Name()).c_str(), AVIO_FLAG_WRITE),
              "cannot create \"" + Temp.Name() + "\"");
    WriteHeader(*Output);
    CopyPackets(*Output, Video, Source, Selection.Empty() ? "Muxing..." : "Muxing audio...");
    Check(av_write_trailer(Output.get()), "cannot finish the output");
    if (!(Format.flags & AVFMT_NOFILE))
        Check(avio_closep(&Output->pb), "cannot finish the output");
}

// Writes Video's video and what Selection picks of Source (none without
// it) to OutputPath, through the temporary file.
void WriteOver(const std::string& OutputPath, const AVOutputFormat& Format, AVFormatContext& Video,
               AVFormatContext* Source, const TSelection& Selection) {
    TFeed VideoFeed;
    VideoFeed.Input = &Video;
    TFeed SourceFeed;
    SourceFeed.Input = Source;
    // x264 starts its output where it likes; the source's streams keep
    // their distance to the source's video.
    if (Source)
        SourceFeed.Shift = VideoStart(Video) - VideoStart(*Source);
    TTempFile Temp(OutputPath + ".qmux-tmp");
    WriteFile(Format, VideoFeed, SourceFeed, Selection, Temp);
    // A stop while the end was written.
    if (StopRequested)
        throw TMuxError("stopped");
    Temp.MoveOver(OutputPath);
}

const AVOutputFormat& FormatOf(const std::string& OutputPath) {
    const AVOutputFormat* Format = av_guess_format(ContainerOf(OutputPath), nullptr, nullptr);
    if (!Format)
        throw TMuxError(std::string("no writer for ") + ContainerOf(OutputPath));
    return *Format;
}

TSelection Select(const AVFormatContext& Source, const AVOutputFormat& Format,
                  const TMuxOptions& Options, const TSay& Say) {
    TSelection Selection = SelectStreams(Source, Format, Options);
    for (const std::string& Line : Selection.Lines)
        Say(Line);
    return Selection;
}

bool HasVideo(const AVFormatContext& Input) {
    for (unsigned I = 0; I < Input.nb_streams; ++I)
        if (Input.streams[I]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return true;
    return false;
}

bool SameFile(const std::string& One, const std::string& Other) {
    std::error_code Error;
    return std::filesystem::equivalent(One, Other, Error);
}

} // namespace

TMuxResult Mux(const std::string& OutputPath, const std::string& SourcePath,
               const TMuxOptions& Options, const TSay& Say) {
    const AVOutputFormat& Format = FormatOf(OutputPath);
    TInput Source = OpenInput(SourcePath);
    const TSelection Selection = Select(*Source, Format, Options, Say);
    if (Selection.Empty())
        return TMuxResult::NothingToAdd;
    TInput Video = OpenInput(OutputPath);
    WriteOver(OutputPath, Format, *Video, Source.get(), Selection);
    return TMuxResult::Muxed;
}

void MuxVideo(const std::string& VideoPath, const std::string& OutputPath,
              const std::optional<std::string>& SourcePath, const TMuxOptions& Options,
              const TSay& Say) {
    if (SameFile(OutputPath, VideoPath) || (SourcePath && SameFile(OutputPath, *SourcePath)))
        throw TMuxError("the output cannot replace the video or the source");
    const AVOutputFormat& Format = FormatOf(OutputPath);
    TInput Source = SourcePath ? OpenInput(*SourcePath) : nullptr;
    const TSelection Selection = Source ? Select(*Source, Format, Options, Say) : TSelection();
    TInput Video = OpenInput(VideoPath);
    if (!HasVideo(*Video))
        throw TMuxError("\"" + VideoPath + "\" holds no video");
    WriteOver(OutputPath, Format, *Video, Source.get(), Selection);
}

} // namespace qmux
