/*
 * Turns qmux's track options into stream picks. ParseTrackChoice reads an option value into a
 * TTrackChoice, and ChosenStreams applies that choice to the source's streams of one media type.
 * Languages are compared only after both sides pass through TerminologyCode, so "ger", "GER" and
 * "deu" all match each other. NoMatchWarning runs the same choice again, and when a language list
 * found nothing it names the languages the source does have.
 */
#include "Tracks.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace qmux {

namespace {

// Bibliographic codes that differ from the terminology ones.
constexpr std::pair<const char*, const char*> Bibliographic[] = {
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
    {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
    {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
    {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"}};

bool IsCode(const std::string& Text) {
    // The text must be exactly three letters. std::isalpha needs an unsigned char value, hence the
    // cast.
    return Text.size() == 3 && std::all_of(Text.begin(), Text.end(), [](char C) {
               return std::isalpha(static_cast<unsigned char>(C));
           });
}

std::string Lower(std::string Text) {
    for (char& C : Text)
        C = char(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

bool Wanted(const TTrackChoice& Choice, const AVStream& Stream) {
    const std::string Language = StreamLanguage(Stream);
    // Both sides are normalised, so a choice of "ger" matches a stream tagged "deu", and an
    // untagged stream matches only "und".
    return std::any_of(Choice.Codes.begin(), Choice.Codes.end(),
                       [&](const std::string& Code) { return TerminologyCode(Code) == Language; });
}

std::string Joined(const std::vector<std::string>& Items) {
    std::string Text;
    for (const std::string& Item : Items)
        Text += (Text.empty() ? "" : ", ") + Item;
    return Text;
}

} // namespace

std::string TerminologyCode(std::string Code) {
    Code = Lower(std::move(Code));
    for (const auto& [From, To] : Bibliographic)
        if (Code == From)
            return To;
    return Code;
}

std::optional<TTrackChoice> ParseTrackChoice(const std::string& Text, bool FirstAllowed) {
    const std::string Word = Lower(Text);
    // The keywords match in any case. When First is not allowed, "first" falls through to the code
    // list, where its five letters fail IsCode and the value is rejected.
    if (Word == "keep" || Word == "none" || (FirstAllowed && Word == "first"))
        return TTrackChoice{Word == "keep"   ? TTrackChoice::Keep
                            : Word == "none" ? TTrackChoice::None
                                             : TTrackChoice::First,
                            {}};
    TTrackChoice Choice{TTrackChoice::Languages, {}};
    std::istringstream In(Word);
    // Each comma-separated piece must be a three-letter code. "ger,eng" gives two codes, while
    // ",ger" or "ger,,eng" produces an empty piece and fails.
    for (std::string Code; std::getline(In, Code, ',');) {
        if (!IsCode(Code))
            return std::nullopt;
        Choice.Codes.push_back(Code);
    }
    // std::getline drops a trailing empty piece, so "ger," is caught by its last character. An
    // empty value has no codes and fails before back() is read.
    if (Choice.Codes.empty() || Word.back() == ',')
        return std::nullopt;
    return Choice;
}

std::string StreamLanguage(const AVStream& Stream) {
    const AVDictionaryEntry* Tag = av_dict_get(Stream.metadata, "language", nullptr, 0);
    // An empty tag counts as no tag.
    return Tag && Tag->value[0] ? TerminologyCode(Tag->value) : "und";
}

std::vector<int> ChosenStreams(const AVFormatContext& Source, AVMediaType Type,
                               const TTrackChoice& Choice) {
    std::vector<int> All;
    int Default = -1;
    for (unsigned I = 0; I < Source.nb_streams; ++I) {
        const AVStream& Stream = *Source.streams[I];
        if (Stream.codecpar->codec_type != Type)
            continue;
        // The first stream of Type flagged default is remembered in every mode, but only First
        // uses it.
        if (Default < 0 && (Stream.disposition & AV_DISPOSITION_DEFAULT))
            Default = int(I);
        // None matches nothing here, so it returns an empty list.
        if (Choice.Mode == TTrackChoice::Keep || Choice.Mode == TTrackChoice::First ||
            (Choice.Mode == TTrackChoice::Languages && Wanted(Choice, Stream)))
            All.push_back(int(I));
    }
    if (Choice.Mode != TTrackChoice::First || All.empty())
        return All;
    // Example: audio at streams 1, 2 and 3 with stream 2 flagged default gives {2}; with no
    // default flag it gives {1}.
    return {Default >= 0 ? Default : All.front()};
}

std::string NoMatchWarning(const AVFormatContext& Source, AVMediaType Type,
                           const TTrackChoice& Choice) {
    // The choice is run again only to learn whether it picked nothing.
    if (Choice.Mode != TTrackChoice::Languages || !ChosenStreams(Source, Type, Choice).empty())
        return {};
    std::vector<std::string> Present;
    for (unsigned I = 0; I < Source.nb_streams; ++I) {
        const AVStream& Stream = *Source.streams[I];
        const AVDictionaryEntry* Tag = av_dict_get(Stream.metadata, "language", nullptr, 0);
        // Languages are listed as the tags are written, not normalised, each once and in stream
        // order.
        const std::string Language = Tag && Tag->value[0] ? Tag->value : "und";
        if (Stream.codecpar->codec_type == Type &&
            std::find(Present.begin(), Present.end(), Language) == Present.end())
            Present.push_back(Language);
    }
    // A source with no streams of Type gets no warning.
    if (Present.empty())
        return {};
    const bool Audio = Type == AVMEDIA_TYPE_AUDIO;
    return "Warning: The source has no " + std::string(Audio ? "audio" : "subtitles") + " in " +
           Joined(Choice.Codes) + ", only in " + Joined(Present) + ": the output holds " +
           (Audio ? "no audio." : "no subtitles.");
}

} // namespace qmux
