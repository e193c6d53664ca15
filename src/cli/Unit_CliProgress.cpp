#include "Unit_CliProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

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

std::string Fixed(double Value, int Decimals) {
    char Text[64];
    // The C locale's point: the program never sets another locale.
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

size_t TerminalWidth(std::FILE* Stream) {
    winsize Size{};
    if (::ioctl(::fileno(Stream), TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0)
        return 80;
    return Size.ws_col;
}

} // namespace

std::optional<TEncoderProgress> ParseEncoderProgress(const std::string& Status) {
    std::string_view Text = Status;
    const size_t Close = Text.find("%]");
    if (Text.empty() || Text.front() != '[' || Close == std::string_view::npos)
        return std::nullopt;
    TEncoderProgress Progress;
    const auto Percent = NumberOf<double>(Text.substr(1, Close - 1));
    if (!Percent)
        return std::nullopt;
    Progress.Percent = *Percent;
    Text.remove_prefix(Close + 2);
    while (!Text.empty()) {
        while (!Text.empty() && Text.front() == ' ')
            Text.remove_prefix(1);
        const size_t Comma = Text.find(',');
        ReadPart(Text.substr(0, Comma), Progress);
        Text.remove_prefix(Comma == std::string_view::npos ? Text.size() : Comma + 1);
    }
    return Progress;
}

std::string ProgressText(const std::string& Title, const std::string& Status) {
    const std::optional<TEncoderProgress> Progress = ParseEncoderProgress(Status);
    if (!Progress)
        return Title + ": " + Status;
    std::vector<std::string> Pieces = {Fixed(Progress->Percent, 1) + "%"};
    if (Progress->Frame >= 0)
        Pieces.push_back(std::to_string(Progress->Frame) +
                         (Progress->Frames >= 0 ? "/" + std::to_string(Progress->Frames) : "") +
                         " frames");
    if (Progress->Fps >= 0)
        Pieces.push_back(Fixed(Progress->Fps, 2) + " fps");
    if (!Progress->Eta.empty())
        Pieces.push_back("eta " + Progress->Eta);
    std::string Text = (Progress->Activity.empty() ? Title : Progress->Activity) + ":";
    for (size_t I = 0; I < Pieces.size(); ++I)
        Text += (I == 0 ? " " : ", ") + Pieces[I];
    return Text;
}

std::string FitToWidth(const std::string& Text, size_t Width) {
    if (Width == 0)
        return Text;
    size_t Columns = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        // A lead byte starts a column; continuation bytes (10xxxxxx) do not.
        if ((static_cast<unsigned char>(Text[I]) & 0xC0) != 0x80 && Columns++ == Width)
            return Text.substr(0, I);
    }
    return Text;
}

void TProgressWriter::StartRun(const std::string& RunTitle) {
    Clear();
    Title = RunTitle;
    Shown.clear();
    PercentChanged = false;
}

void TProgressWriter::Status(const std::string& Text) {
    Shown = ProgressText(Title, Text);
    if (Terminal) {
        Draw();
    } else if (PercentChanged) {
        PercentChanged = false;
        std::fprintf(Stream, "%s\n", Shown.c_str());
        std::fflush(Stream);
    }
}

void TProgressWriter::Percent(int32_t) {
    PercentChanged = true;
}

void TProgressWriter::Line(const std::string& Text) {
    const bool Redraw = Drawn;
    Clear();
    std::fprintf(Stream, "%s\n", Text.c_str());
    if (Redraw)
        Draw();
    std::fflush(Stream);
}

void TProgressWriter::Clear() {
    if (!Drawn)
        return;
    std::fputs("\r\033[K", Stream);
    std::fflush(Stream);
    Drawn = false;
}

void TProgressWriter::Draw() {
    if (Shown.empty())
        return;
    // One column short of the width: a full line would wrap on some terminals.
    const size_t Width = TerminalWidth(Stream);
    std::fprintf(Stream, "\r\033[K%s", FitToWidth(Shown, Width > 1 ? Width - 1 : Width).c_str());
    std::fflush(Stream);
    Drawn = true;
}
