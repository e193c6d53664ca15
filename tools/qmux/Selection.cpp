/*
 * Decides for each chosen source stream whether it is copied, converted to AAC, rewritten as other
 * text subtitles or left out, with a line for each conversion or omission. SelectStreams resolves
 * the chosen indexes and puts no-match warnings first. It then walks the source in stream order
 * through a TSelector, which holds the picks and lines. Attachments follow only when some subtitle
 * stream was kept, and chapters only when Options asks for them. TakesStream applies the FLV and
 * MP4 rules before asking libavformat.
 */
#include "Selection.h"

#include "AudioConvert.h"
#include "TextSubs.h"

#include <algorithm>
#include <cstring>

namespace qmux {

namespace {

bool NameIs(const AVOutputFormat& Format, const char* Name) {
    return std::strcmp(Format.name, Name) == 0;
}

bool IsMatroska(const AVOutputFormat& Format) {
    // A prefix match, so any format name starting with "matroska" counts.
    return std::strncmp(Format.name, "matroska", 8) == 0;
}

bool TakesCodec(const AVOutputFormat& Format, AVCodecID Codec) {
    // Parameters with only the codec set, so TakesStream judges by codec alone.
    AVCodecParameters Stream{};
    Stream.codec_id = Codec;
    return TakesStream(Format, Stream);
}

// MP4's muxer writes FLAC and TrueHD only when told to take what it calls
// experimental; PCM, DTS, Vorbis and the like it writes, but players do
// not play them from MP4.
bool PlayedFromMp4(AVCodecID Codec) {
    const AVCodecID Played[] = {AV_CODEC_ID_AAC,  AV_CODEC_ID_MP3,  AV_CODEC_ID_AC3,
                                AV_CODEC_ID_EAC3, AV_CODEC_ID_OPUS, AV_CODEC_ID_ALAC};
    return std::find(std::begin(Played), std::end(Played), Codec) != std::end(Played);
}

std::string CannotHold(const std::string& What, const AVOutputFormat& Format) {
    return "Left out: " + What + ", which " + Format.name + " cannot hold";
}

bool Contains(const std::vector<int>& Indexes, int Index) {
    return std::find(Indexes.begin(), Indexes.end(), Index) != Indexes.end();
}

// Keeps references to Format and Options, so it must not outlive them; HasAudio tracks whether any
// audio stream has been picked yet.
class TSelector {
  public:
    TSelector(const AVOutputFormat& Format, const TMuxOptions& Options)
        : Format(Format), Options(Options) {}
    void Audio(const AVStream& Stream);
    void Subtitle(const AVStream& Stream);

    TSelection Selection;

  private:
    void Pick(const AVStream& Stream, TConvert How, AVCodecID Target = AV_CODEC_ID_NONE) {
        Selection.Streams.push_back({Stream.index, How, Target});
    }

    const AVOutputFormat& Format;
    const TMuxOptions& Options;
    bool HasAudio = false;
};

void TSelector::Audio(const AVStream& Stream) {
    const AVCodecID Codec = Stream.codecpar->codec_id;
    // FLV has room for one audio stream.
    if (NameIs(Format, "flv") && HasAudio) {
        Selection.Lines.push_back(CannotHold(StreamLabel(Stream), Format));
        return;
    }
    // MP4 also needs a codec players read from it; otherwise the stream is converted when it can
    // be.
    const bool AsItIs =
        TakesStream(Format, *Stream.codecpar) && (!NameIs(Format, "mp4") || PlayedFromMp4(Codec));
    // With AudioToAac set, even streams the container could copy go to AAC, and one that cannot be
    // converted is left out.
    if (AsItIs && !Options.AudioToAac) {
        Pick(Stream, TConvert::Copy);
    } else if (TakesCodec(Format, AV_CODEC_ID_AAC) && CanConvertToAac(*Stream.codecpar)) {
        Pick(Stream, TConvert::Aac);
        Selection.Lines.push_back(
            "Converted: " + StreamLabel(Stream) + " to AAC at " +
            std::to_string(AacBitrate(*Stream.codecpar) / 1000) + " kb/s" +
            (AsItIs ? "" : ", which " + std::string(Format.name) + " cannot hold as it is"));
    } else {
        Selection.Lines.push_back(CannotHold(StreamLabel(Stream), Format));
        return;
    }
    HasAudio = true;
}

void TSelector::Subtitle(const AVStream& Stream) {
    const AVCodecID Codec = Stream.codecpar->codec_id;
    const AVCodecID Target = TextSubtitleTarget(Format, Codec);
    const bool Text = IsTextSubtitle(Codec);
    // Text subtitles are copied when their target is their own codec and the container takes them,
    // or else rewritten into Target; picture subtitles are only copied.
    if (Text && Target == Codec && TakesStream(Format, *Stream.codecpar))
        Pick(Stream, TConvert::Copy);
    else if (Text && Target != AV_CODEC_ID_NONE && CanRewrite(Codec, Target))
        Pick(Stream, TConvert::Text, Target);
    // MP4 players show no picture subtitles.
    else if (!Text && !NameIs(Format, "mp4") && TakesStream(Format, *Stream.codecpar))
        Pick(Stream, TConvert::Copy);
    else
        Selection.Lines.push_back(CannotHold(StreamLabel(Stream), Format));
}

void AddAttachments(const AVFormatContext& Source, const AVOutputFormat& Format,
                    TSelection& Selection) {
    for (unsigned I = 0; I < Source.nb_streams; ++I) {
        const AVStream& Stream = *Source.streams[I];
        if (Stream.codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT)
            continue;
        // Only Matroska keeps attachments; every other container gets a line per attachment.
        if (IsMatroska(Format))
            Selection.Attachments.push_back(int(I));
        else
            Selection.Lines.push_back(CannotHold(StreamLabel(Stream), Format));
    }
}

void AddChapters(const AVFormatContext& Source, const AVOutputFormat& Format,
                 TSelection& Selection) {
    // A source without chapters leaves Chapters false and adds no line.
    if (Source.nb_chapters == 0)
        return;
    Selection.Chapters = TakesChapters(Format);
    if (!Selection.Chapters)
        Selection.Lines.push_back(
            CannotHold(std::to_string(Source.nb_chapters) + " chapters", Format));
}

} // namespace

bool TakesStream(const AVOutputFormat& Format, const AVCodecParameters& Stream) {
    if (NameIs(Format, "flv"))
        return Stream.codec_id == AV_CODEC_ID_AAC || Stream.codec_id == AV_CODEC_ID_MP3;
    if (NameIs(Format, "mp4") &&
        (Stream.codec_id == AV_CODEC_ID_FLAC || Stream.codec_id == AV_CODEC_ID_TRUEHD))
        return false;
    // avformat_query_codec answers 1 only when the muxer is known to take the codec; 0 or a
    // negative answer counts as no.
    return Stream.codec_id != AV_CODEC_ID_NONE &&
           avformat_query_codec(&Format, Stream.codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

bool TakesChapters(const AVOutputFormat& Format) {
    return IsMatroska(Format) || NameIs(Format, "mp4") || NameIs(Format, "mov");
}

std::string StreamLabel(const AVStream& Stream) {
    const AVMediaType Type = Stream.codecpar->codec_type;
    const AVDictionaryEntry* Language = av_dict_get(Stream.metadata, "language", nullptr, 0);
    // Attachments are labelled by their filename tag, or by codec name when it is missing.
    if (Type == AVMEDIA_TYPE_ATTACHMENT) {
        const AVDictionaryEntry* Name = av_dict_get(Stream.metadata, "filename", nullptr, 0);
        return "attachment #" + std::to_string(Stream.index) + " (" +
               (Name ? Name->value : avcodec_get_name(Stream.codecpar->codec_id)) + ")";
    }
    std::string Label = Type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle";
    Label += " stream #" + std::to_string(Stream.index) + " (" +
             avcodec_get_name(Stream.codecpar->codec_id);
    // An empty language tag is left out of the label.
    if (Language && Language->value[0])
        Label += std::string(", ") + Language->value;
    return Label + ")";
}

TSelection SelectStreams(const AVFormatContext& Source, const AVOutputFormat& Format,
                         const TMuxOptions& Options) {
    const std::vector<int> Audio = ChosenStreams(Source, AVMEDIA_TYPE_AUDIO, Options.Audio);
    const std::vector<int> Subtitles =
        ChosenStreams(Source, AVMEDIA_TYPE_SUBTITLE, Options.Subtitles);
    TSelector Selector(Format, Options);
    // Warnings for choices that matched nothing come before all per-stream lines.
    for (const AVMediaType Type : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
        if (const std::string Warning = NoMatchWarning(
                Source, Type, Type == AVMEDIA_TYPE_AUDIO ? Options.Audio : Options.Subtitles);
            !Warning.empty())
            Selector.Selection.Lines.push_back(Warning);
    for (unsigned I = 0; I < Source.nb_streams; ++I) {
        // Audio is tested first, so an index in both lists is handled as audio.
        if (Contains(Audio, int(I)))
            Selector.Audio(*Source.streams[I]);
        else if (Contains(Subtitles, int(I)))
            Selector.Subtitle(*Source.streams[I]);
    }
    TSelection& Selection = Selector.Selection;
    // Attachments such as fonts are only worth keeping alongside a subtitle stream that made it
    // in.
    const bool SubtitlesKept =
        std::any_of(Selection.Streams.begin(), Selection.Streams.end(),
                    [&](const TPick& Pick) { return Contains(Subtitles, Pick.Index); });
    if (SubtitlesKept)
        AddAttachments(Source, Format, Selection);
    if (Options.Chapters)
        AddChapters(Source, Format, Selection);
    return std::move(Selection);
}

} // namespace qmux
