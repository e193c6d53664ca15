#include "Unit_ToolOutput.h"

#include <charconv>
#include <string_view>

#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace {

// The longest leading part that reads as an integer of 0 or more.
int32_t LeadingNumber(const std::string& Piece) {
    for (std::size_t Length = Piece.size(); Length > 0; --Length) {
        const int32_t Value = StrToIntDef(std::string_view(Piece).substr(0, Length), -1);
        if (Value >= 0)
            return Value;
    }
    return -1;
}

std::string AfterLastColon(const std::string& Line) {
    const std::size_t Colon = Line.rfind(':');
    return Colon == std::string::npos ? Line : Line.substr(Colon + 1);
}

void ReadResolution(const std::string& Piece, TSourceInfo& Info) {
    const std::vector<std::string> Sizes = SplitByChars("x", Piece);
    if (Sizes.size() < 2)
        return;
    Info.Width = StrToIntDef(Sizes[0], -1);
    Info.Height = StrToIntDef(Sizes[1], -1);
}

void ReadFrameRate(const std::string& Piece, TSourceInfo& Info) {
    const std::vector<std::string> Parts = SplitByChars("/", Piece);
    if (Parts.empty())
        return;
    Info.RateNum = StrToIntDef(Parts[0], -1);
    Info.RateDen = Parts.size() >= 2 ? StrToIntDef(Parts[1], -1) : 1;
}

// The whole of Text as a number, or none.
template <typename T> std::optional<T> NumberOf(std::string_view Text) {
    T Value{};
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Error != std::errc() || Stop != End)
        return std::nullopt;
    return Value;
}

std::optional<double> FigureBefore(std::string_view Part, std::string_view Unit) {
    if (Part.size() <= Unit.size() || Part.substr(Part.size() - Unit.size()) != Unit)
        return std::nullopt;
    return NumberOf<double>(Part.substr(0, Part.size() - Unit.size()));
}

// "452/1000 frames"
bool ReadFrames(std::string_view Part, TEncoderProgress& Progress) {
    constexpr std::string_view Unit = " frames";
    if (Part.size() <= Unit.size() || Part.substr(Part.size() - Unit.size()) != Unit)
        return false;
    Part.remove_suffix(Unit.size());
    const size_t Slash = Part.find('/');
    const auto Frame = NumberOf<int64_t>(Part.substr(0, Slash));
    const auto Frames = Slash == std::string_view::npos ? std::optional<int64_t>(-1)
                                                        : NumberOf<int64_t>(Part.substr(Slash + 1));
    if (!Frame || !Frames)
        return false;
    Progress.Frame = *Frame;
    Progress.Frames = *Frames;
    return true;
}

void ReadPart(std::string_view Part, TEncoderProgress& Progress) {
    if (ReadFrames(Part, Progress))
        return;
    if (const auto Fps = FigureBefore(Part, " fps"))
        Progress.Fps = *Fps;
    else if (const auto Rate = FigureBefore(Part, " kb/s"))
        Progress.KbitPerSecond = *Rate;
    else if (Part.rfind("eta ", 0) == 0)
        Progress.Eta = Part.substr(4);
    else if (Part.size() > 3 && Part.ends_with("..."))
        Progress.Activity = Part.substr(0, Part.size() - 3);
}

// The comma-separated figures after the bracket.
void ReadParts(std::string_view Text, TEncoderProgress& Progress) {
    while (!Text.empty()) {
        while (!Text.empty() && Text.front() == ' ')
            Text.remove_prefix(1);
        const size_t Comma = Text.find(',');
        ReadPart(Text.substr(0, Comma), Progress);
        Text.remove_prefix(Comma == std::string_view::npos ? Text.size() : Comma + 1);
    }
}

// The first bracket, when it opens before the mark, holds the percent.
int32_t WholePercentBefore(const std::string& Status, std::size_t Mark) {
    const std::size_t Bracket = Status.find('[');
    if (Bracket == std::string::npos || Bracket >= Mark)
        return -1;
    std::string Digits = Status.substr(Bracket + 1, Mark - Bracket - 1);
    // Drop the point and the one decimal.
    Digits.resize(Digits.size() >= 2 ? Digits.size() - 2 : 0);
    return StrToIntDef(Digits, -1);
}

} // namespace

int32_t RevisionOfLine(const std::string& Line) {
    const std::vector<std::string> Words = SplitByChars(" ", TrimText(Line));
    if (Words.size() <= 2 || !SameText(Words[0], "x264"))
        return -1;
    const std::vector<std::string> Version = SplitByChars(".", Words[1]);
    if (Version.size() <= 2)
        return -1;
    return LeadingNumber(Version[2]);
}

int32_t FindEncoderRevision(const std::vector<std::string>& Lines) {
    for (auto Line = Lines.rbegin(); Line != Lines.rend(); ++Line) {
        const int32_t Revision = RevisionOfLine(*Line);
        if (Revision >= 0)
            return Revision;
    }
    return -1;
}

void ReadReportLine(const std::string& Line, TSourceInfo& Info) {
    const std::vector<std::string> Pieces = SplitByChars(", ", AfterLastColon(Line));
    if (Pieces.size() <= 4 || !SameText(Pieces[2], "fps") || !SameText(Pieces[4], "frames"))
        return;
    Info.Frames = StrToIntDef(Pieces[3], -1);
    ReadResolution(Pieces[0], Info);
    ReadFrameRate(Pieces[1], Info);
}

int32_t EuclidGcd(int32_t A, int32_t B) {
    while (B != 0) {
        // INT32_MIN % -1 overflows in C++; its value is 0.
        const int32_t Remainder = (B == -1) ? 0 : A % B;
        A = B;
        B = Remainder;
    }
    return A;
}

void ReduceFrameRate(TSourceInfo& Info) {
    for (int32_t Divisor = EuclidGcd(Info.RateNum, Info.RateDen); Divisor > 1;
         Divisor = EuclidGcd(Info.RateNum, Info.RateDen)) {
        Info.RateNum /= Divisor;
        Info.RateDen /= Divisor;
    }
}

TSourceInfo AnalyseReport(const std::vector<std::string>& Lines) {
    TSourceInfo Info;
    for (const std::string& Line : Lines)
        ReadReportLine(Line, Info);
    ReduceFrameRate(Info);
    return Info;
}

std::optional<TEncoderProgress> ParseEncoderProgress(const std::string& Status) {
    const std::size_t Mark = Status.find("%]");
    if (Mark == std::string::npos)
        return std::nullopt;
    TEncoderProgress Progress;
    Progress.WholePercent = WholePercentBefore(Status, Mark);
    const std::optional<double> Percent =
        Status.front() == '[' ? NumberOf<double>(std::string_view(Status).substr(1, Mark - 1))
                              : std::nullopt;
    if (!Percent)
        return Progress;
    Progress.Figures = true;
    Progress.Percent = *Percent;
    ReadParts(std::string_view(Status).substr(Mark + 2), Progress);
    return Progress;
}

TOutputLine ExamineOutputLine(const std::string& Line) {
    TOutputLine Result;
    const bool Info = Line.size() >= 7 && SameText(std::string_view(Line).substr(0, 7), "[info]:");
    Result.Examined = TrimText(Info ? std::string_view(Line).substr(7) : std::string_view(Line));
    Result.Status = {Result.Examined, ParseEncoderProgress(Result.Examined)};
    if (Result.Status.Progress) {
        Result.Progress = true;
        Result.Percent = Result.Status.Progress->WholePercent;
    }
    return Result;
}
