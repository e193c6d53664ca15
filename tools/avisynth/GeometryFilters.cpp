// Filters that move pixels around: AddBorders, the flips and turns, and
// StackHorizontal/StackVertical. Planar formats are handled plane by plane
// with their subsampling; packed ones row by row in whole pixels (a YUY2
// pair of pixels is one Y U Y V group).

#include "FilterKit.h"
#include "Registry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace qavs {

namespace {

uint8_t* RowOf(Frame& F, int Plane, int Row) {
    return F.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Row) * F.RowBytes(Plane);
}

const uint8_t* RowOf(const Frame& F, int Plane, int Row) {
    return F.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Row) * F.RowBytes(Plane);
}

// Bytes of one pixel of a plane (1 for planar planes).
int PixelBytes(PixelType Type) {
    return IsRgb(Type) ? BytesPerPixel(Type) : 1;
}

class AddBordersClip : public ChildClip {
  public:
    AddBordersClip(ClipPtr Child, int Left, int Top, int Right, int Bottom, uint32_t Colour)
        : ChildClip(std::move(Child)), FLeft(Left), FTop(Top),
          FColour(ColourIn(FInfo.Type, Colour)) {
        FInfo.Width += Left + Right;
        FInfo.Height += Top + Bottom;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        FillRect(*Result, 0, 0, FInfo.Width, FInfo.Height, FColour);
        for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
            const int Sx = Plane == 0 ? 0 : ChromaShiftX(FInfo.Type);
            const int Sy = Plane == 0 ? 0 : ChromaShiftY(FInfo.Type);
            const int Offset = (FLeft >> Sx) * (Plane == 0 ? BytesPerPixel(FInfo.Type) : 1);
            for (int Row = 0; Row < Source->PlaneHeight(Plane); ++Row)
                std::memcpy(RowOf(*Result, Plane, Row + (FTop >> Sy)) + Offset,
                            RowOf(*Source, Plane, Row),
                            static_cast<std::size_t>(Source->RowBytes(Plane)));
        }
        return Result;
    }

  private:
    int FLeft, FTop;
    FormatColour FColour;
};

ClipPtr AddBorders(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    // Avisynth takes negative borders as none.
    const int Left = std::max(A.AsInt(1), 0), Top = std::max(A.AsInt(2), 0);
    const int Right = std::max(A.AsInt(3), 0), Bottom = std::max(A.AsInt(4), 0);
    const int StepX = 1 << ChromaShiftX(Info.Type), StepY = 1 << ChromaShiftY(Info.Type);
    if (Left % StepX != 0 || Right % StepX != 0)
        throw EvalError(std::string("AddBorders: ") + PixelTypeName(Info.Type) +
                        " images can only add even amounts horizontally, not " +
                        std::to_string(Left) + " and " + std::to_string(Right));
    if (Top % StepY != 0 || Bottom % StepY != 0)
        throw EvalError(std::string("AddBorders: ") + PixelTypeName(Info.Type) +
                        " images can only add even amounts vertically, not " + std::to_string(Top) +
                        " and " + std::to_string(Bottom));
    CheckFrameSize("AddBorders", static_cast<int64_t>(Info.Width) + Left + Right,
                   static_cast<int64_t>(Info.Height) + Top + Bottom, Info.Type);
    return std::make_shared<AddBordersClip>(Child, Left, Top, Right, Bottom,
                                            static_cast<uint32_t>(A.AsInt(5, 0)));
}

// Reverses the pixels of a row of Width pixels.
void MirrorRow(uint8_t* To, const uint8_t* From, int Width, PixelType Type, bool Chroma) {
    if (Type == PixelType::YUY2 && !Chroma) {
        // Pairs in reverse order, their two Y samples swapped.
        const int Pairs = Width / 2;
        for (int P = 0; P < Pairs; ++P) {
            const uint8_t* S = From + 4 * (Pairs - 1 - P);
            uint8_t* D = To + 4 * P;
            D[0] = S[2];
            D[1] = S[1];
            D[2] = S[0];
            D[3] = S[3];
        }
        return;
    }
    const int Bytes = Chroma ? 1 : PixelBytes(Type);
    if (Bytes == 1) {
        std::reverse_copy(From, From + Width, To);
        return;
    }
    for (int X = 0; X < Width; ++X)
        std::memcpy(To + static_cast<std::ptrdiff_t>(X) * Bytes,
                    From + static_cast<std::ptrdiff_t>(Width - 1 - X) * Bytes,
                    static_cast<std::size_t>(Bytes));
}

enum class Flip { Horizontal, Vertical, Both };

class FlipClip : public ChildClip {
  public:
    FlipClip(ClipPtr Child, Flip Mode) : ChildClip(std::move(Child)), FMode(Mode) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
            const int Rows = Result->PlaneHeight(Plane);
            for (int Row = 0; Row < Rows; ++Row) {
                const int From = FMode == Flip::Horizontal ? Row : Rows - 1 - Row;
                if (FMode == Flip::Vertical)
                    std::memcpy(RowOf(*Result, Plane, Row), RowOf(*Source, Plane, From),
                                static_cast<std::size_t>(Result->RowBytes(Plane)));
                else
                    MirrorRow(RowOf(*Result, Plane, Row), RowOf(*Source, Plane, From),
                              Result->PlaneWidth(Plane), FInfo.Type, Plane > 0);
            }
        }
        return Result;
    }

  private:
    Flip FMode;
};

// A quarter turn: to the left (counter-clockwise) or to the right.
class TurnClip : public ChildClip {
  public:
    TurnClip(ClipPtr Child, bool Left) : ChildClip(std::move(Child)), FLeft(Left) {
        std::swap(FInfo.Width, FInfo.Height);
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        for (int Plane = 0; Plane < Result->Planes(); ++Plane)
            TurnPlane(*Result, *Source, Plane, Plane == 0 ? PixelBytes(FInfo.Type) : 1);
        return Result;
    }

  private:
    // In tiles, so that the rows read across stay in the cache.
    void TurnPlane(Frame& Result, const Frame& Source, int Plane, int PixelSize) const {
        constexpr int Tile = 32;
        const int Width = Result.PlaneWidth(Plane), Height = Result.PlaneHeight(Plane);
        uint8_t* const ToBase = Result.PlaneData(Plane);
        const uint8_t* const FromBase = Source.PlaneData(Plane);
        const std::ptrdiff_t ToStride = Result.RowBytes(Plane), FromStride = Source.RowBytes(Plane);
        for (int Y0 = 0; Y0 < Height; Y0 += Tile)
            for (int X0 = 0; X0 < Width; X0 += Tile)
                for (int Y = Y0; Y < std::min(Y0 + Tile, Height); ++Y) {
                    uint8_t* To = ToBase + Y * ToStride;
                    // Output pixel (X, Y) shows the source pixel in this
                    // column, in row X (left) or Width - 1 - X (right).
                    const std::ptrdiff_t Column = (FLeft ? Height - 1 - Y : Y) * PixelSize;
                    for (int X = X0; X < std::min(X0 + Tile, Width); ++X) {
                        const int Row = FLeft ? X : Width - 1 - X;
                        const uint8_t* From = FromBase + Row * FromStride + Column;
                        if (PixelSize == 1)
                            To[X] = *From;
                        else
                            std::memcpy(To + static_cast<std::ptrdiff_t>(X) * PixelSize, From,
                                        static_cast<std::size_t>(PixelSize));
                    }
                }
    }

  private:
    bool FLeft;
};

ClipPtr Turn(const std::string& Function, const ClipPtr& Child, bool Left) {
    const PixelType Type = Child->Info().Type;
    if (ChromaShiftX(Type) != ChromaShiftY(Type))
        throw EvalError(Function + ": " + PixelTypeName(Type) +
                        " clips cannot be turned here; convert them with ConvertToYV12 or "
                        "ConvertToYV24 first");
    return std::make_shared<TurnClip>(Child, Left);
}

// Clips side by side (or one above the other): the longest sets the frame
// count, the shorter ones repeat their last frame.
class StackClip : public ParityClip {
  public:
    StackClip(const std::string& Function, std::vector<ClipPtr> Children, bool Across);
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    bool Parity(int N) override { return ParityOf(*FChildren[0], N); }

  private:
    std::vector<ClipPtr> FChildren;
    bool FAcross;
    int FDepth = 1;
    VideoInfo FInfo;
};

StackClip::StackClip(const std::string& Function, std::vector<ClipPtr> Children, bool Across)
    : FChildren(std::move(Children)), FAcross(Across), FInfo(FChildren[0]->Info()) {
    int64_t Width = 0, Height = 0;
    for (const ClipPtr& C : FChildren) {
        const VideoInfo Other = C->Info();
        if (Across && Other.Height != FInfo.Height)
            throw EvalError(Function + ": image heights don't match");
        if (!Across && Other.Width != FInfo.Width)
            throw EvalError(Function + ": image widths don't match");
        if (Other.Type != FInfo.Type)
            throw EvalError(Function + ": image formats don't match");
        Width += Other.Width;
        Height += Other.Height;
        FInfo.FrameCount = std::max(FInfo.FrameCount, Other.FrameCount);
        FDepth = std::max(FDepth, FilterDepth({C.get()}));
    }
    if (Across)
        Height = FInfo.Height;
    else
        Width = FInfo.Width;
    CheckFrameSize(Function, Width, Height, FInfo.Type);
    FInfo.Width = static_cast<int>(Width);
    FInfo.Height = static_cast<int>(Height);
}

std::shared_ptr<const Frame> StackClip::GetFrame(int N) {
    std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
    std::vector<int> At(static_cast<std::size_t>(Result->Planes()), 0); // bytes across or rows down
    for (const ClipPtr& C : FChildren) {
        const std::shared_ptr<const Frame> Part = C->GetFrame(N);
        for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
            int& Offset = At[static_cast<std::size_t>(Plane)];
            for (int Row = 0; Row < Part->PlaneHeight(Plane); ++Row) {
                uint8_t* To = FAcross ? RowOf(*Result, Plane, Row) + Offset
                                      : RowOf(*Result, Plane, Row + Offset);
                std::memcpy(To, RowOf(*Part, Plane, Row),
                            static_cast<std::size_t>(Part->RowBytes(Plane)));
            }
            Offset += FAcross ? Part->RowBytes(Plane) : Part->PlaneHeight(Plane);
        }
    }
    return Result;
}

ClipPtr Stack(const std::string& Function, const Args& A, bool Across) {
    std::vector<ClipPtr> Children;
    for (std::size_t I = 0; I < A.Count(); ++I)
        if (A.Has(I))
            Children.push_back(A.AsClip(I));
    return std::make_shared<StackClip>(Function, std::move(Children), Across);
}

// The edges of the picture painted over: Top and Bottom rows, Left and
// Right columns.
class LetterboxClip : public ChildClip {
  public:
    LetterboxClip(ClipPtr Child, std::array<int, 4> Edges, uint32_t Colour)
        : ChildClip(std::move(Child)), FEdges(Edges), FColour(ColourIn(FInfo.Type, Colour)) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        std::shared_ptr<Frame> Result = std::make_shared<Frame>(*FChild->GetFrame(N));
        const auto [Top, Bottom, Left, Right] = FEdges;
        const int W = FInfo.Width, H = FInfo.Height;
        FillRect(*Result, 0, 0, W, Top, FColour);
        FillRect(*Result, 0, H - Bottom, W, H, FColour);
        FillRect(*Result, 0, Top, Left, H - Bottom, FColour);
        FillRect(*Result, W - Right, Top, W, H - Bottom, FColour);
        return Result;
    }

  private:
    std::array<int, 4> FEdges;
    FormatColour FColour;
};

ClipPtr Letterbox(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    const std::array<int, 4> Edges{A.AsInt(1), A.AsInt(2), A.AsInt(3, 0), A.AsInt(4, 0)};
    const auto [Top, Bottom, Left, Right] = Edges;
    if (Top < 0 || Bottom < 0 || Left < 0 || Right < 0 || int64_t{Top} + Bottom > Info.Height ||
        int64_t{Left} + Right > Info.Width)
        throw EvalError("Letterbox: the bars must lie within the picture");
    const int StepX = 1 << ChromaShiftX(Info.Type), StepY = 1 << ChromaShiftY(Info.Type);
    if (Top % StepY != 0 || Bottom % StepY != 0 || Left % StepX != 0 || Right % StepX != 0)
        throw EvalError(std::string("Letterbox: ") + PixelTypeName(Info.Type) +
                        " pictures take only even bar sizes where chroma is shared");
    return std::make_shared<LetterboxClip>(Child, Edges, static_cast<uint32_t>(A.AsInt(5, 0)));
}

void AddFlip(FunctionTable& T, const char* Name, Flip Mode) {
    T.Add(Name, "c", [Mode](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<FlipClip>(A.AsClip(0), Mode)));
    });
}

} // namespace

void RegisterGeometryFilters(FunctionTable& T) {
    T.Add("AddBorders", "ciiii[color]i",
          [](CallContext&, const Args& A) { return Value(AddBorders(A)); });
    AddFlip(T, "FlipHorizontal", Flip::Horizontal);
    AddFlip(T, "FlipVertical", Flip::Vertical);
    AddFlip(T, "Turn180", Flip::Both);
    T.Add("TurnLeft", "c",
          [](CallContext&, const Args& A) { return Value(Turn("TurnLeft", A.AsClip(0), true)); });
    T.Add("TurnRight", "c",
          [](CallContext&, const Args& A) { return Value(Turn("TurnRight", A.AsClip(0), false)); });
    T.Add("StackHorizontal", "c+",
          [](CallContext&, const Args& A) { return Value(Stack("StackHorizontal", A, true)); });
    T.Add("Letterbox", "cii[x1]i[x2]i[color]i",
          [](CallContext&, const Args& A) { return Value(Letterbox(A)); });
    T.Add("StackVertical", "c+",
          [](CallContext&, const Args& A) { return Value(Stack("StackVertical", A, false)); });
}

} // namespace qavs
