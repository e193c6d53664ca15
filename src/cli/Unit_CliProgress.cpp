/*
 * Turns a run's status into one progress line and writes it to a stream: redrawn in place on a
 * terminal, or printed as a plain line after each new percent otherwise. The writer keeps the last
 * built line in Shown and whether it is on screen in Drawn. Line and Outcome take the drawn line
 * off, print their text, then draw it again below. Percent only raises a flag that the next Status
 * uses up in plain mode.
 */
#include "Unit_CliProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

std::string Fixed(double Value, int Decimals) {
    char Text[64];
    // The C locale's point: the program never sets another locale.
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

// Falls back to 80 columns when the stream is no terminal or reports a width of zero.
size_t TerminalWidth(std::FILE* Stream) {
    winsize Size{};
    if (::ioctl(::fileno(Stream), TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0)
        return 80;
    return Size.ws_col;
}

} // namespace

std::string ProgressText(const std::string& Title, const TRunStatus& Status) {
    const std::optional<TEncoderProgress>& Progress = Status.Progress;
    if (!Progress || !Progress->Figures)
        return Title + ": " + Status.Text;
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
    // The old run's line is taken off and Shown emptied, so Draw writes nothing until the new
    // run's first status.
    Clear();
    Title = RunTitle;
    Shown.clear();
    PercentChanged = false;
}

void TProgressWriter::Status(const TRunStatus& Status) {
    if (Quiet)
        return;
    // Shown is kept even when nothing is drawn, so a later redraw shows the latest status.
    Shown = ProgressText(Title, Status);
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
    if (!Quiet)
        Outcome(Text);
}

void TProgressWriter::Outcome(const std::string& Text) {
    // Clear resets Drawn, so it is read first to know whether to draw the progress line again.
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
    // A width of 1 stays 1, because 0 would mean no cut to FitToWidth.
    std::fprintf(Stream, "\r\033[K%s", FitToWidth(Shown, Width > 1 ? Width - 1 : Width).c_str());
    std::fflush(Stream);
    Drawn = true;
}
