#include "Unit_ToolOutput.h"

#include "support/Brennvale_Toolz.h"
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

TOutputLine ExamineOutputLine(const std::string& Line) {
    TOutputLine Result;
    const bool Info = Line.size() >= 7 && SameText(std::string_view(Line).substr(0, 7), "[info]:");
    Result.Examined = TrimText(Info ? std::string_view(Line).substr(7) : std::string_view(Line));
    const std::size_t Percent = Result.Examined.find("%]");
    if (Percent == std::string::npos)
        return Result;
    Result.Progress = true;
    const std::size_t Bracket = Result.Examined.find('[');
    if (Bracket != std::string::npos && Bracket < Percent) {
        std::string Digits = Result.Examined.substr(Bracket + 1, Percent - Bracket - 1);
        // Drop the point and the one decimal.
        Digits.resize(Digits.size() >= 2 ? Digits.size() - 2 : 0);
        Result.Percent = StrToIntDef(Digits, -1);
    }
    return Result;
}
