// Subtitle and MessageClip: text drawn with FreeType in DejaVu Sans (or the
// DejaVu face closest to the font asked for), with a one-pixel halo. The
// text is laid out and rasterised once, when the script runs; each frame
// only blends the stored coverage.

#include "FilterKit.h"
#include "Names.h"
#include "Registry.h"
#include "TextDraw.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qavs {

namespace {

struct LibraryCloser {
    void operator()(FT_Library L) const { FT_Done_FreeType(L); }
};
struct FaceCloser {
    void operator()(FT_Face F) const { FT_Done_Face(F); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

std::vector<std::string> FontFolders() {
    std::vector<std::string> Folders = {"/usr/share/fonts/truetype/dejavu",
                                        "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
                                        "/usr/share/fonts/truetype", "/usr/local/share/fonts"};
    if (const char* Data = std::getenv("XDG_DATA_HOME"); Data && *Data)
        Folders.push_back(std::string(Data) + "/fonts");
    if (const char* Home = std::getenv("HOME"); Home && *Home) {
        Folders.push_back(std::string(Home) + "/.local/share/fonts");
        Folders.push_back(std::string(Home) + "/.fonts");
    }
    return Folders;
}

bool Mentions(const std::string& Name, const char* Part) {
    return Lower(Name).find(Part) != std::string::npos;
}

// The DejaVu file that stands in for a Windows font name: monospaced and
// serif faces by their usual names, bold when asked, else DejaVu Sans.
std::string DejaVuFileFor(const std::string& Font) {
    std::string Family = "DejaVuSans";
    if (Mentions(Font, "mono") || Mentions(Font, "courier") || Mentions(Font, "consol") ||
        Mentions(Font, "console"))
        Family = "DejaVuSansMono";
    else if (Mentions(Font, "times") || Mentions(Font, "serif") || Mentions(Font, "georgia"))
        Family = "DejaVuSerif";
    return Family + (Mentions(Font, "bold") ? "-Bold.ttf" : ".ttf");
}

// A font file named by path, else the DejaVu face found in the usual
// folders (no fontconfig), else plain DejaVu Sans.
std::string FindFont(const std::string& Function, const std::string& Font) {
    std::error_code Ignored;
    if (Font.find('/') != std::string::npos && std::filesystem::is_regular_file(Font, Ignored))
        return Font;
    const std::vector<std::string> Folders = FontFolders();
    for (const std::string& File : {DejaVuFileFor(Font), std::string("DejaVuSans.ttf")})
        for (const std::string& Folder : Folders)
            if (std::filesystem::is_regular_file(Folder + "/" + File, Ignored))
                return Folder + "/" + File;
    throw EvalError(Function + ": no font to draw with: DejaVuSans.ttf is in none of " +
                    Folders.front() + ", " + Folders[1] +
                    " and the other font folders "
                    "(install fonts-dejavu-core)");
}

// UTF-8 to code points; a broken sequence counts as U+FFFD.
std::vector<char32_t> CodePoints(const std::string& Text) {
    std::vector<char32_t> Out;
    for (std::size_t I = 0; I < Text.size();) {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        const int Extra = C < 0x80         ? 0
                          : (C >> 5) == 6  ? 1
                          : (C >> 4) == 14 ? 2
                          : (C >> 3) == 30 ? 3
                                           : -1;
        if (Extra < 0 || I + static_cast<std::size_t>(Extra) >= Text.size()) {
            Out.push_back(0xFFFD);
            ++I;
            continue;
        }
        char32_t Code = Extra == 0 ? C : C & (0x3F >> Extra);
        bool Good = true;
        for (int K = 1; K <= Extra; ++K) {
            const unsigned char Next =
                static_cast<unsigned char>(Text[I + static_cast<std::size_t>(K)]);
            Good = Good && (Next >> 6) == 2;
            Code = (Code << 6) | (Next & 0x3F);
        }
        Out.push_back(Good ? Code : 0xFFFD);
        I += Good ? static_cast<std::size_t>(Extra) + 1 : 1;
    }
    return Out;
}

// Lines of the text: a line break always splits, and so does the two
// characters \n where Avisynth's multi-line mode (lsp) is on.
std::vector<std::vector<char32_t>> Lines(const std::string& Text, bool Escapes) {
    std::vector<std::vector<char32_t>> Result(1);
    const std::vector<char32_t> Codes = CodePoints(Text);
    for (std::size_t I = 0; I < Codes.size(); ++I) {
        if (Codes[I] == U'\n' ||
            (Escapes && Codes[I] == U'\\' && I + 1 < Codes.size() && Codes[I + 1] == U'n')) {
            Result.emplace_back();
            I += Codes[I] == U'\\' ? 1 : 0;
        } else if (Codes[I] != U'\r') {
            Result.back().push_back(Codes[I]);
        }
    }
    return Result;
}

// Where the text goes and how it looks, as the script gave it.
struct TextStyle {
    std::string Font;
    double Size = 18;
    double Spacing = 0;     // extra pixels between characters
    double LineSpacing = 0; // extra pixels between lines
    bool Escapes = false;
};

// Coverage of text and halo (0 .. 255) over a window of a frame.
struct Coverage {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Text, Halo;
};

struct Placement {
    double X, Y;
    int Align; // 1 .. 9 as on a keypad
};

class Typesetter {
  public:
    Typesetter(const std::string& Function, const TextStyle& Style);
    // The width of a line in pixels.
    double Advance(const std::vector<char32_t>& Line);
    double Ascent() const { return FAscent; }
    double Descent() const { return FDescent; }
    double LineHeight() const { return FLineHeight; }
    // Draws Line with its baseline starting at (X, Y) into Map, the rows
    // Top .. Top + Height of a picture Width pixels wide.
    void Draw(const std::vector<char32_t>& Line, double X, double Y, std::vector<uint8_t>& Map,
              int Width, int Top, int Height);

  private:
    double Kerning(FT_UInt Previous, FT_UInt Glyph) const;
    FT_UInt GlyphOf(char32_t Code);
    LibraryPtr FLibrary;
    FacePtr FFace;
    double FSpacing;
    double FAscent = 0, FDescent = 0, FLineHeight = 0;
    std::unordered_map<char32_t, FT_UInt> FGlyphs;
    std::unordered_map<FT_UInt, double> FAdvances;
};

Typesetter::Typesetter(const std::string& Function, const TextStyle& Style)
    : FSpacing(Style.Spacing) {
    const std::string Path = FindFont(Function, Style.Font);
    FT_Library Library = nullptr;
    if (FT_Init_FreeType(&Library) != 0)
        throw EvalError(Function + ": FreeType cannot start");
    FLibrary.reset(Library);
    FT_Face Face = nullptr;
    if (FT_New_Face(FLibrary.get(), Path.c_str(), 0, &Face) != 0)
        throw EvalError(Function + ": cannot read the font \"" + Path + "\"");
    FFace.reset(Face);
    if (FT_Set_Char_Size(FFace.get(), 0, static_cast<FT_F26Dot6>(std::lround(Style.Size * 64)), 72,
                         72) != 0)
        throw EvalError(Function + ": the font cannot be drawn at size " +
                        std::to_string(Style.Size));
    const FT_Size_Metrics& M = FFace->size->metrics;
    FAscent = M.ascender / 64.0;
    FDescent = -M.descender / 64.0;
    FLineHeight = M.height / 64.0 + Style.LineSpacing;
}

FT_UInt Typesetter::GlyphOf(char32_t Code) {
    const auto Found = FGlyphs.find(Code);
    if (Found != FGlyphs.end())
        return Found->second;
    const FT_UInt Glyph = FT_Get_Char_Index(FFace.get(), Code);
    FGlyphs.emplace(Code, Glyph);
    return Glyph;
}

double Typesetter::Kerning(FT_UInt Previous, FT_UInt Glyph) const {
    if (Previous == 0 || !FT_HAS_KERNING(FFace.get()))
        return 0;
    FT_Vector Delta{};
    FT_Get_Kerning(FFace.get(), Previous, Glyph, FT_KERNING_DEFAULT, &Delta);
    return Delta.x / 64.0;
}

double Typesetter::Advance(const std::vector<char32_t>& Line) {
    double Width = 0;
    FT_UInt Previous = 0;
    for (const char32_t Code : Line) {
        const FT_UInt Glyph = GlyphOf(Code);
        auto Found = FAdvances.find(Glyph);
        if (Found == FAdvances.end()) {
            const double A = FT_Load_Glyph(FFace.get(), Glyph, FT_LOAD_DEFAULT) == 0
                                 ? FFace->glyph->advance.x / 64.0
                                 : 0;
            Found = FAdvances.emplace(Glyph, A).first;
        }
        Width += Kerning(Previous, Glyph) + Found->second + FSpacing;
        Previous = Glyph;
    }
    return Width;
}

void Typesetter::Draw(const std::vector<char32_t>& Line, double X, double Y,
                      std::vector<uint8_t>& Map, int Width, int MapTop, int Height) {
    double Pen = X;
    FT_UInt Previous = 0;
    const int Baseline = static_cast<int>(std::lround(Y)) - MapTop;
    for (const char32_t Code : Line) {
        const FT_UInt Glyph = GlyphOf(Code);
        Pen += Kerning(Previous, Glyph);
        Previous = Glyph;
        if (Pen > Width + 1 || FT_Load_Glyph(FFace.get(), Glyph, FT_LOAD_RENDER) != 0)
            break;
        const FT_GlyphSlot Slot = FFace->glyph;
        const FT_Bitmap& B = Slot->bitmap;
        const int Left = static_cast<int>(std::lround(Pen)) + Slot->bitmap_left;
        const int Top = Baseline - Slot->bitmap_top;
        for (int Row = 0; Row < static_cast<int>(B.rows); ++Row) {
            const int Yp = Top + Row;
            if (Yp < 0 || Yp >= Height)
                continue;
            for (int Col = 0; Col < static_cast<int>(B.width); ++Col) {
                const int Xp = Left + Col;
                if (Xp < 0 || Xp >= Width)
                    continue;
                uint8_t& Cell = Map[static_cast<std::size_t>(Yp) * static_cast<std::size_t>(Width) +
                                    static_cast<std::size_t>(Xp)];
                Cell = std::max(Cell, B.buffer[static_cast<std::ptrdiff_t>(Row) * B.pitch + Col]);
            }
        }
        Pen += Slot->advance.x / 64.0 + FSpacing;
    }
}

// The halo: the text grown by one pixel in every direction.
std::vector<uint8_t> Grow(const std::vector<uint8_t>& Text, int Width, int Height) {
    std::vector<uint8_t> Halo(Text.size(), 0);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            uint8_t Most = 0;
            for (int Dy = -1; Dy <= 1; ++Dy)
                for (int Dx = -1; Dx <= 1; ++Dx) {
                    const int Xn = X + Dx, Yn = Y + Dy;
                    if (Xn >= 0 && Yn >= 0 && Xn < Width && Yn < Height)
                        Most = std::max(
                            Most,
                            Text[static_cast<std::size_t>(Yn) * static_cast<std::size_t>(Width) +
                                 static_cast<std::size_t>(Xn)]);
                }
            Halo[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                 static_cast<std::size_t>(X)] = Most;
        }
    return Halo;
}

// Keeps only the rows and columns that something is drawn in.
Coverage Trimmed(std::vector<uint8_t> Text, std::vector<uint8_t> Halo, int Width, int Height) {
    int Left = Width, Right = -1, Top = Height, Bottom = -1;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            if (Halo[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                     static_cast<std::size_t>(X)] != 0) {
                Left = std::min(Left, X);
                Right = std::max(Right, X);
                Top = std::min(Top, Y);
                Bottom = std::max(Bottom, Y);
            }
    Coverage C;
    if (Right < 0)
        return C;
    C.Left = Left;
    C.Top = Top;
    C.Width = Right - Left + 1;
    C.Height = Bottom - Top + 1;
    for (int Y = Top; Y <= Bottom; ++Y) {
        const std::size_t From = static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                                 static_cast<std::size_t>(Left);
        C.Text.insert(C.Text.end(), Text.begin() + static_cast<std::ptrdiff_t>(From),
                      Text.begin() + static_cast<std::ptrdiff_t>(From) + C.Width);
        C.Halo.insert(C.Halo.end(), Halo.begin() + static_cast<std::ptrdiff_t>(From),
                      Halo.begin() + static_cast<std::ptrdiff_t>(From) + C.Width);
    }
    return C;
}

// Lays the text out on a Width x Height frame as Avisynth's Subtitle
// places it: X, Y is the point that Align names (7 top left, 5 the middle
// of the baseline, 3 bottom right, ...); -1 centres along that axis.
Coverage Layout(Typesetter& Setter, const std::string& Text, bool Escapes, int Width, int Height,
                const Placement& At) {
    const std::vector<std::vector<char32_t>> All = Lines(Text, Escapes);
    const double Block = Setter.Ascent() + Setter.Descent() +
                         Setter.LineHeight() * static_cast<double>(All.size() - 1);
    const int Column = (At.Align - 1) % 3; // 0 left, 1 centre, 2 right
    const int Row = (At.Align - 1) / 3;    // 0 bottom, 1 baseline, 2 top
    double FirstBaseline = 0;
    if (At.Y == -1)
        FirstBaseline = (Height - Block) / 2 + Setter.Ascent();
    else if (Row == 2)
        FirstBaseline = At.Y + Setter.Ascent();
    else if (Row == 1)
        FirstBaseline = At.Y;
    else
        FirstBaseline = At.Y - Block + Setter.Ascent();
    // Only the rows the text can reach (with room for accents and the
    // halo) are drawn into, so that a large frame costs no more.
    const double Reach = Setter.Ascent() + Setter.Descent();
    const double Lowest = FirstBaseline + Setter.LineHeight() * static_cast<double>(All.size() - 1);
    const int Top = static_cast<int>(std::clamp(FirstBaseline - Reach - 2, 0.0, double(Height)));
    const int Bottom = static_cast<int>(std::clamp(Lowest + Reach + 2, 0.0, double(Height)));
    const int Rows = std::max(Bottom - Top, 0);
    std::vector<uint8_t> Map(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Rows), 0);
    // x = -1 centres the text whatever the alignment.
    const int Across = At.X == -1 ? 1 : Column;
    const double Anchor = At.X == -1 ? Width / 2.0 : At.X;
    for (std::size_t L = 0; L < All.size(); ++L) {
        const double Baseline = FirstBaseline + Setter.LineHeight() * static_cast<double>(L);
        if (Baseline - Reach > Bottom || Baseline + Reach < Top)
            continue;
        const double Line = Across == 0 ? 0 : Setter.Advance(All[L]);
        const double Left = Across == 0 ? Anchor : Across == 1 ? Anchor - Line / 2 : Anchor - Line;
        Setter.Draw(All[L], Left, Baseline, Map, Width, Top, Rows);
    }
    std::vector<uint8_t> Halo = Grow(Map, Width, Rows);
    Coverage C = Trimmed(std::move(Map), std::move(Halo), Width, Rows);
    C.Top += Top;
    return C;
}

Coverage Typeset(const std::string& Function, const std::string& Text, const TextStyle& Style,
                 int Width, int Height, const Placement& At) {
    Typesetter Setter(Function, Style);
    return Layout(Setter, Text, Style.Escapes, Width, Height, At);
}

// Blends Colour over the samples of F under the coverage, weighted by its
// opacity ($AARRGGBB: AA 0 is opaque, $FF invisible, as in Avisynth).
void Paint(Frame& F, const Coverage& C, const std::vector<uint8_t>& Alpha, uint32_t Argb) {
    const int Opacity = 255 - static_cast<int>(Argb >> 24);
    if (Opacity == 0 || C.Width == 0)
        return;
    const FormatColour Colour = ColourIn(F.Type, Argb & 0xFFFFFF);
    const auto Weight = [&](int X, int Y) {
        return Alpha[static_cast<std::size_t>(Y) * static_cast<std::size_t>(C.Width) +
                     static_cast<std::size_t>(X)] *
               Opacity;
    };
    const auto Mix = [](uint8_t& Sample, uint8_t Target, int W) { // W in 1/65025
        Sample = static_cast<uint8_t>((Sample * (65025 - W) + Target * W + 32512) / 65025);
    };
    const bool Packed = !IsPlanar(F.Type);
    const int Step = Packed ? (F.Type == PixelType::YUY2 ? 2 : BytesPerPixel(F.Type)) : 1;
    const int Channels = IsRgb(F.Type) ? 3 : 1;
    for (int Y = 0; Y < C.Height; ++Y) {
        uint8_t* Row = F.PlaneData(0) + static_cast<std::ptrdiff_t>(C.Top + Y) * F.RowBytes(0);
        for (int X = 0; X < C.Width; ++X)
            for (int K = 0; K < Channels; ++K)
                Mix(Row[(C.Left + X) * Step + K], Colour.Bytes[static_cast<std::size_t>(K)],
                    Weight(X, Y));
    }
    if (IsRgb(F.Type) || F.Type == PixelType::Y8)
        return;
    // Chroma: each sample takes the mean weight of the pixels it covers.
    const int Sx = ChromaShiftX(F.Type), Sy = ChromaShiftY(F.Type);
    const int First = C.Left >> Sx, Last = (C.Left + C.Width - 1) >> Sx;
    const int FirstRow = C.Top >> Sy, LastRow = (C.Top + C.Height - 1) >> Sy;
    for (int Cy = FirstRow; Cy <= LastRow; ++Cy)
        for (int Cx = First; Cx <= Last; ++Cx) {
            int Sum = 0;
            for (int Dy = 0; Dy < 1 << Sy; ++Dy)
                for (int Dx = 0; Dx < 1 << Sx; ++Dx) {
                    const int X = (Cx << Sx) + Dx - C.Left, Y = (Cy << Sy) + Dy - C.Top;
                    if (X >= 0 && Y >= 0 && X < C.Width && Y < C.Height)
                        Sum += Weight(X, Y);
                }
            const int W = Sum >> (Sx + Sy);
            if (F.Type == PixelType::YUY2) {
                uint8_t* Pair =
                    F.PlaneData(0) + static_cast<std::ptrdiff_t>(Cy) * F.RowBytes(0) + Cx * 4;
                Mix(Pair[1], Colour.Bytes[1], W);
                Mix(Pair[3], Colour.Bytes[3], W);
            } else {
                for (int Plane = 1; Plane < 3; ++Plane)
                    Mix(F.PlaneData(
                            Plane)[static_cast<std::ptrdiff_t>(Cy) * F.RowBytes(Plane) + Cx],
                        Colour.Bytes[static_cast<std::size_t>(Plane)], W);
            }
        }
}

class SubtitleClip : public ChildClip {
  public:
    SubtitleClip(ClipPtr Child, Coverage Text, int First, int Last, uint32_t TextColour,
                 uint32_t HaloColour)
        : ChildClip(std::move(Child)), FText(std::move(Text)), FFirst(First), FLast(Last),
          FTextColour(TextColour), FHaloColour(HaloColour) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        if (N < FFirst || N > FLast || FText.Width == 0)
            return Source;
        std::shared_ptr<Frame> Result = std::make_shared<Frame>(*Source);
        Paint(*Result, FText, FText.Halo, FHaloColour);
        Paint(*Result, FText, FText.Text, FTextColour);
        return Result;
    }

  private:
    Coverage FText;
    int FFirst, FLast;
    uint32_t FTextColour, FHaloColour;
};

double CheckedNumber(const std::string& Function, const char* Name, double V, double Low,
                     double High) {
    if (!(V >= Low && V <= High))
        throw EvalError(Function + ": " + Name + " must lie within " +
                        std::to_string(static_cast<long long>(Low)) + " to " +
                        std::to_string(static_cast<long long>(High)));
    return V;
}

// Largest text size in pixels: beyond any frame.
constexpr double LargestSize = 4096;

// Subtitle(clip, text, x, y, first_frame, last_frame, font, size,
//          text_color, halo_color, align, spc, lsp, font_width, font_angle, interlaced)
ClipPtr Subtitle(const Args& A) {
    const std::string F = "Subtitle";
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    // As in Avisynth, x = -1 alone centres the text at the bottom.
    const int Align = A.AsInt(10, A.AsFloat(2, 0) == -1 ? 2 : 7);
    if (Align < 1 || Align > 9)
        throw EvalError("Subtitle: Align values are 1 - 9 mapped to your numeric pad");
    const int Column = (Align - 1) % 3, Row = (Align - 1) / 3;
    const double DefaultX = Column == 0 ? 8 : Column == 1 ? -1 : Info.Width - 8;
    const double DefaultY = Row == 2 ? 0 : Row == 1 ? -1 : Info.Height - 2;
    const Placement At{CheckedNumber(F, "x", A.AsFloat(2, DefaultX), -1e6, 1e6),
                       CheckedNumber(F, "y", A.AsFloat(3, DefaultY), -1e6, 1e6), Align};
    TextStyle Style;
    Style.Font = A.AsString(6, "Arial");
    Style.Size = CheckedNumber(F, "size", A.AsFloat(7, 18), 1, LargestSize);
    Style.Spacing = CheckedNumber(F, "spc", A.AsInt(11, 0), -1e4, 1e4) / 8.0;
    Style.Escapes = A.Has(12);
    Style.LineSpacing = CheckedNumber(F, "lsp", A.AsInt(12, 0), -1e4, 1e4) / 8.0;
    const Coverage Text = Typeset(F, A.AsString(1), Style, Info.Width, Info.Height, At);
    return std::make_shared<SubtitleClip>(
        Child, Text, A.AsInt(4, 0), A.AsInt(5, Info.FrameCount - 1),
        static_cast<uint32_t>(A.AsInt(8, 0xFFFF00)), static_cast<uint32_t>(A.AsInt(9, 0)));
}

// MessageClip(text, width, height, shrink, text_color, halo_color, bg_color):
// 240 frames at 24 fps of RGB32, sized to the text unless given.
ClipPtr MessageClip(const Args& A) {
    const std::string F = "MessageClip";
    const std::string Text = A.AsString(0);
    TextStyle Style;
    Style.Font = "Arial";
    Style.Size = 24;
    Style.Escapes = true;
    int64_t Width = A.AsInt(1, -1), Height = A.AsInt(2, -1);
    {
        Typesetter Setter(F, Style);
        const std::vector<std::vector<char32_t>> All = Lines(Text, true);
        double Wide = 0;
        for (const std::vector<char32_t>& Line : All)
            Wide = std::max(Wide, Setter.Advance(Line));
        const double Tall = Setter.Ascent() + Setter.Descent() +
                            Setter.LineHeight() * static_cast<double>(All.size() - 1);
        if (A.AsBool(3, false) && Width > 16 && Height > 16 &&
            (Wide + 16 > Width || Tall + 16 > Height))
            Style.Size = std::max(
                1.0, std::floor(Style.Size * std::min((Width - 16) / Wide, (Height - 16) / Tall)));
        const double Scale = Style.Size / 24;
        if (Width < 0)
            Width = (static_cast<int64_t>(std::ceil(Wide * Scale)) + 16 + 1) & ~int64_t{1};
        if (Height < 0)
            Height = (static_cast<int64_t>(std::ceil(Tall * Scale)) + 16 + 1) & ~int64_t{1};
    }
    CheckFrameSize(F, Width, Height, PixelType::RGB32);
    VideoInfo Info;
    Info.Width = static_cast<int>(Width);
    Info.Height = static_cast<int>(Height);
    Info.Type = PixelType::RGB32;
    Info.FpsNumerator = 24;
    Info.FpsDenominator = 1;
    Info.FrameCount = 240;
    Info.SarNumerator = Info.SarDenominator = 1;
    std::shared_ptr<Frame> Picture = PlainFrame(Info, static_cast<uint32_t>(A.AsInt(6, 0)));
    const Coverage C = Typeset(F, Text, Style, Info.Width, Info.Height, Placement{-1, 8, 8});
    Paint(*Picture, C, C.Halo, static_cast<uint32_t>(A.AsInt(5, 0)));
    Paint(*Picture, C, C.Text, static_cast<uint32_t>(A.AsInt(4, 0xFFFFFF)));
    return std::make_shared<ConstantClip>(Info, Picture);
}

// The part of C moved by Dx, Dy that lies within a Width x Height frame.
Coverage Moved(const Coverage& C, int Dx, int Dy, int Width, int Height) {
    const int Left = std::max(C.Left + Dx, 0), Top = std::max(C.Top + Dy, 0);
    const int Right = std::min(C.Left + Dx + C.Width, Width);
    const int Bottom = std::min(C.Top + Dy + C.Height, Height);
    Coverage Out;
    if (Right <= Left || Bottom <= Top)
        return Out;
    Out.Left = Left;
    Out.Top = Top;
    Out.Width = Right - Left;
    Out.Height = Bottom - Top;
    for (int Y = Top; Y < Bottom; ++Y) {
        const std::size_t From =
            static_cast<std::size_t>(Y - C.Top - Dy) * static_cast<std::size_t>(C.Width) +
            static_cast<std::size_t>(Left - C.Left - Dx);
        const auto Row = [&](const std::vector<uint8_t>& Map, std::vector<uint8_t>& To) {
            To.insert(To.end(), Map.begin() + static_cast<std::ptrdiff_t>(From),
                      Map.begin() + static_cast<std::ptrdiff_t>(From) + Out.Width);
        };
        Row(C.Text, Out.Text);
        Row(C.Halo, Out.Halo);
    }
    return Out;
}

} // namespace

struct TextPen::Impl {
    Impl(const std::string& Function, const TextStyle& Style) : Setter(Function, Style) {}
    Typesetter Setter;
    uint32_t TextColour = 0, HaloColour = 0;
};

TextPen::TextPen(const std::string& Function, const std::string& Font, double Size,
                 uint32_t TextColour, uint32_t HaloColour) {
    TextStyle Style;
    Style.Font = Font;
    Style.Size = Size;
    P = std::make_unique<Impl>(Function, Style);
    P->TextColour = TextColour;
    P->HaloColour = HaloColour;
}

TextPen::~TextPen() = default;

// The line is laid out once, on a canvas around its anchor that holds it
// whatever the alignment (so that no frame edge cuts it, nor -1 means the
// centre), and each copy takes what lies inside the frame.
void TextPen::Draw(Frame& F, const std::string& Line, double X, const std::vector<double>& Ys,
                   int Align) {
    if (Ys.empty())
        return;
    const double Wide = P->Setter.Advance(CodePoints(Line)) + 4;
    const double Tall = P->Setter.Ascent() + P->Setter.Descent() + 4;
    const int Left = static_cast<int>(std::floor(X - Wide));
    const int Top = static_cast<int>(std::floor(Ys[0] - Tall));
    const Coverage Whole =
        Layout(P->Setter, Line, false, static_cast<int>(std::ceil(2 * Wide)) + 1,
               static_cast<int>(std::ceil(2 * Tall)) + 1, Placement{X - Left, Ys[0] - Top, Align});
    const long First = std::lround(Ys[0]);
    for (const double Y : Ys) {
        const int Dy = static_cast<int>(std::lround(Y) - First);
        const Coverage C = Moved(Whole, Left, Top + Dy, F.Width, F.Height);
        Paint(F, C, C.Halo, P->HaloColour);
        Paint(F, C, C.Text, P->TextColour);
    }
}

void RegisterTextFilters(FunctionTable& T) {
    T.Add("Subtitle",
          "cs[x]f[y]f[first_frame]i[last_frame]i[font]s[size]f[text_color]i[halo_color]i"
          "[align]i[spc]i[lsp]i[font_width]f[font_angle]f[interlaced]b",
          [](CallContext&, const Args& A) { return Value(Subtitle(A)); });
    T.Add("MessageClip", "s[width]i[height]i[shrink]b[text_color]i[halo_color]i[bg_color]i",
          [](CallContext&, const Args& A) { return Value(MessageClip(A)); });
}

} // namespace qavs
