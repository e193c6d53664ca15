#include "Selection.h"

#include "TextSubs.h"

#include <cstring>

namespace qmux {

namespace {

bool IsKept(AVMediaType Type) {
    return Type == AVMEDIA_TYPE_AUDIO || Type == AVMEDIA_TYPE_SUBTITLE;
}

bool NameIs(const AVOutputFormat& Format, const char* Name) {
    return std::strcmp(Format.name, Name) == 0;
}

// MP4's muxer writes these only when told to take what it calls
// experimental, and fails the whole output otherwise.
bool ExperimentalIn(const AVOutputFormat& Format, AVCodecID Codec) {
    return NameIs(Format, "mp4") && (Codec == AV_CODEC_ID_FLAC || Codec == AV_CODEC_ID_TRUEHD);
}

} // namespace

bool TakesStream(const AVOutputFormat& Format, const AVCodecParameters& Stream) {
    if (NameIs(Format, "flv"))
        return Stream.codec_id == AV_CODEC_ID_AAC || Stream.codec_id == AV_CODEC_ID_MP3;
    if (ExperimentalIn(Format, Stream.codec_id))
        return false;
    return Stream.codec_id != AV_CODEC_ID_NONE &&
           avformat_query_codec(&Format, Stream.codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

bool TakesChapters(const AVOutputFormat& Format) {
    return std::strncmp(Format.name, "matroska", 8) == 0 || NameIs(Format, "mp4") ||
           NameIs(Format, "mov");
}

std::string StreamLabel(const AVStream& Stream) {
    const AVMediaType Type = Stream.codecpar->codec_type;
    const AVDictionaryEntry* Language = av_dict_get(Stream.metadata, "language", nullptr, 0);
    std::string Label = Type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle";
    Label += " stream #" + std::to_string(Stream.index) + " (" +
             avcodec_get_name(Stream.codecpar->codec_id);
    if (Language && Language->value[0])
        Label += std::string(", ") + Language->value;
    return Label + ")";
}

TSelection SelectStreams(const AVFormatContext& Source, const AVOutputFormat& Format) {
    TSelection Selection;
    // FLV has room for one audio stream.
    const bool OneAudio = NameIs(Format, "flv");
    bool HasAudio = false;
    for (unsigned I = 0; I < Source.nb_streams; ++I) {
        const AVStream& Stream = *Source.streams[I];
        const AVMediaType Type = Stream.codecpar->codec_type;
        if (!IsKept(Type))
            continue;
        const bool Room = !(OneAudio && HasAudio && Type == AVMEDIA_TYPE_AUDIO);
        if (Room && TakesStream(Format, *Stream.codecpar)) {
            Selection.Streams.push_back(int(I));
            HasAudio = HasAudio || Type == AVMEDIA_TYPE_AUDIO;
        } else if (Type == AVMEDIA_TYPE_SUBTITLE && TakesAsMovText(Format, *Stream.codecpar)) {
            Selection.Streams.push_back(int(I));
            Selection.AsMovText.push_back(int(I));
        } else {
            Selection.LeftOut.push_back("Left out: " + StreamLabel(Stream) + ", which " +
                                        Format.name + " cannot hold");
        }
    }
    if (Source.nb_chapters == 0)
        return Selection;
    Selection.Chapters = TakesChapters(Format);
    if (!Selection.Chapters)
        Selection.LeftOut.push_back("Left out: " + std::to_string(Source.nb_chapters) +
                                    " chapters, which " + Format.name + " cannot hold");
    return Selection;
}

} // namespace qmux
