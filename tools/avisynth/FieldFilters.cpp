// Fields and their order: SeparateFields, Weave, DoubleWeave, Bob, the
// Assume* filters, and the clip properties about fields. Parity follows
// Avisynth's GetParity(n): true for a frame that is (or starts with) the
// top field; the top field is the rows 0, 2, 4, ...

#include "FilterKit.h"
#include "Registry.h"
#include "ResizeKernels.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace qavs {

namespace {

// Rows rows of RowBytes bytes each, ToStep and FromStep bytes apart.
void CopyRows(uint8_t* To, int ToStep, const uint8_t* From, int FromStep, int Rows, int RowBytes) {
    for (int Row = 0; Row < Rows; ++Row)
        std::memcpy(To + static_cast<std::ptrdiff_t>(Row) * ToStep,
                    From + static_cast<std::ptrdiff_t>(Row) * FromStep,
                    static_cast<std::size_t>(RowBytes));
}

// The field of Source whose rows start at row Odd (0 top, 1 bottom) into
// the rows of To (a frame of half the height).
void TakeField(Frame& To, const Frame& Source, int Odd) {
    for (int Plane = 0; Plane < To.Planes(); ++Plane) {
        const int Stride = Source.RowBytes(Plane);
        CopyRows(To.PlaneData(Plane), Stride,
                 Source.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Odd) * Stride, 2 * Stride,
                 To.PlaneHeight(Plane), Stride);
    }
}

// Field's rows into the rows of To that start at row Odd.
void PutField(Frame& To, const Frame& Field, int Odd) {
    for (int Plane = 0; Plane < To.Planes(); ++Plane) {
        const int Stride = To.RowBytes(Plane);
        CopyRows(To.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Odd) * Stride, 2 * Stride,
                 Field.PlaneData(Plane), Stride, Field.PlaneHeight(Plane), Stride);
    }
}

// Every other row of Source, from row Odd on, into the same rows of To.
void PutAlternateRows(Frame& To, const Frame& Source, int Odd) {
    for (int Plane = 0; Plane < To.Planes(); ++Plane) {
        const int Stride = To.RowBytes(Plane);
        const std::ptrdiff_t Start = static_cast<std::ptrdiff_t>(Odd) * Stride;
        CopyRows(To.PlaneData(Plane) + Start, 2 * Stride, Source.PlaneData(Plane) + Start,
                 2 * Stride, (To.PlaneHeight(Plane) - Odd + 1) / 2, Stride);
    }
}

class SeparateFieldsClip : public ChildClip {
  public:
    explicit SeparateFieldsClip(ClipPtr Child) : ChildClip(std::move(Child)) {
        if (FInfo.FieldBased)
            throw EvalError("SeparateFields: SeparateFields should be applied on frame-based "
                            "material: use AssumeFrameBased() beforehand");
        const int Multiple = 2 << ChromaShiftY(FInfo.Type);
        if (FInfo.Height % Multiple != 0)
            throw EvalError(std::string("SeparateFields: ") + PixelTypeName(FInfo.Type) +
                            " height must be a multiple of " + std::to_string(Multiple));
        if (static_cast<int64_t>(FInfo.FrameCount) * 2 > INT_MAX)
            throw EvalError("SeparateFields: the clip would have too many frames");
        FInfo.Height /= 2;
        MulDivFps(FInfo, 2, 1);
        FInfo.FrameCount *= 2;
        FInfo.FieldBased = true;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N >> 1);
        std::shared_ptr<Frame> Field = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        TakeField(*Field, *Source, Parity(N) ? 0 : 1);
        return Field;
    }
    bool Parity(int N) override { return ParityOf(*FChild, N >> 1) != ((N & 1) != 0); }
};

// Fields N and N + 1 woven into frame N.
class DoubleWeaveFieldsClip : public ChildClip {
  public:
    explicit DoubleWeaveFieldsClip(ClipPtr Child) : ChildClip(std::move(Child)) {
        CheckFrameSize("Weave", FInfo.Width, static_cast<int64_t>(FInfo.Height) * 2, FInfo.Type);
        FInfo.Height *= 2;
        FInfo.FieldBased = false;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        const std::shared_ptr<const Frame> A = FChild->GetFrame(N);
        const std::shared_ptr<const Frame> B = FChild->GetFrame(N + 1);
        std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        const bool Top = ParityOf(*FChild, N);
        PutField(*Result, *A, Top ? 0 : 1);
        PutField(*Result, *B, Top ? 1 : 0);
        return Result;
    }
};

// Frames at twice the rate: each frame, then it woven with the next.
class DoubleWeaveFramesClip : public ChildClip {
  public:
    explicit DoubleWeaveFramesClip(ClipPtr Child) : ChildClip(std::move(Child)) {
        if (static_cast<int64_t>(FInfo.FrameCount) * 2 > INT_MAX)
            throw EvalError("DoubleWeave: the clip would have too many frames");
        FInfo.FrameCount *= 2;
        MulDivFps(FInfo, 2, 1);
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        if ((N & 1) == 0)
            return FChild->GetFrame(N >> 1);
        const std::shared_ptr<const Frame> A = FChild->GetFrame(N >> 1);
        const std::shared_ptr<const Frame> B = FChild->GetFrame((N + 1) >> 1);
        std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        const bool Top = Parity(N);
        PutAlternateRows(*Result, *A, Top ? 0 : 1);
        PutAlternateRows(*Result, *B, Top ? 1 : 0);
        return Result;
    }
    bool Parity(int N) override { return ParityOf(*FChild, N >> 1) != ((N & 1) != 0); }
};

ClipPtr DoubleWeave(const ClipPtr& Child) {
    if (Child->Info().FieldBased)
        return std::make_shared<DoubleWeaveFieldsClip>(Child);
    return std::make_shared<DoubleWeaveFramesClip>(Child);
}

ClipPtr Weave(const ClipPtr& Child) {
    if (!Child->Info().FieldBased)
        throw EvalError("Weave: Weave should be applied on field-based material: use "
                        "AssumeFieldBased() beforehand");
    return SelectEveryOf(std::make_shared<DoubleWeaveFieldsClip>(Child), 2, 0);
}

enum class Order { Top, Bottom, FieldBased, FrameBased, Complement };

class AssumeClip : public ChildClip {
  public:
    AssumeClip(ClipPtr Child, Order O) : ChildClip(std::move(Child)), FOrder(O) {
        switch (O) {
        case Order::Top:
            FInfo.TopFieldFirst = true;
            break;
        case Order::Bottom:
            FInfo.TopFieldFirst = false;
            break;
        case Order::FieldBased:
            FInfo.FieldBased = true;
            FInfo.TopFieldFirst = false;
            break;
        case Order::FrameBased:
            FInfo.FieldBased = false;
            FInfo.TopFieldFirst = false;
            break;
        case Order::Complement:
            FInfo.TopFieldFirst = !FInfo.TopFieldFirst;
            break;
        }
    }
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(N); }
    bool Parity(int N) override {
        const bool Odd = (N & 1) != 0;
        switch (FOrder) {
        case Order::Top:
            return !(FInfo.FieldBased && Odd);
        case Order::Bottom:
            return FInfo.FieldBased && Odd;
        case Order::FieldBased:
            return Odd;
        case Order::FrameBased:
            return false;
        case Order::Complement:
            break;
        }
        return !ParityOf(*FChild, N);
    }

  private:
    Order FOrder;
};

// Each field resized to the full height, shifted by a quarter of a field
// line up (top fields) or down (bottom ones) so that both sit where their
// lines were in the frame.
class BobClip : public ChildClip {
  public:
    BobClip(ClipPtr Fields, const ResizeKernel& Kernel, int Height);
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    // [parity][plane]
    std::array<std::array<ResizeProgram, 3>, 2> FPrograms;
};

BobClip::BobClip(ClipPtr Fields, const ResizeKernel& Kernel, int Height)
    : ChildClip(std::move(Fields)) {
    CheckFrameSize("Bob", FInfo.Width, Height, FInfo.Type);
    const int FieldHeight = FInfo.Height;
    FInfo.Height = Height;
    for (int Top = 0; Top < 2; ++Top)
        for (int Plane = 0; Plane < PlaneCount(FInfo.Type); ++Plane) {
            const int Shift = Plane == 0 ? 0 : ChromaShiftY(FInfo.Type);
            const double Scale = 1 << Shift;
            const double Offset = (Top ? 0.25 : -0.25) / Scale;
            const int Source = FieldHeight >> Shift;
            if (!MakeResizeProgram(
                    Kernel, Source, Offset, Source, Height >> Shift,
                    FPrograms[static_cast<std::size_t>(Top)][static_cast<std::size_t>(Plane)]))
                throw EvalError("Bob: source image too small for this resize method. Height=" +
                                std::to_string(Source));
        }
}

std::shared_ptr<const Frame> BobClip::GetFrame(int N) {
    N = ClampFrame(FInfo, N);
    const std::shared_ptr<const Frame> Field = FChild->GetFrame(N);
    std::shared_ptr<Frame> Result = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
    const std::size_t Top = ParityOf(*FChild, N) ? 1 : 0;
    for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
        const int Bytes = Field->RowBytes(Plane);
        const PlaneRef From{Field->PlaneData(Plane), Bytes, Field->PlaneHeight(Plane), Bytes};
        const PlaneOut To{Result->PlaneData(Plane), Bytes, Result->PlaneHeight(Plane), Bytes};
        ResampleColumns(From, To, FPrograms[Top][static_cast<std::size_t>(Plane)]);
    }
    return Result;
}

double FiniteArg(const char* Function, const char* Name, double V) {
    if (!std::isfinite(V))
        throw EvalError(std::string(Function) + ": " + Name + " must be a finite number");
    return V;
}

// Avisynth's Bob: fields of a frame-based clip first, then each field to
// the height; the result counts as frames again.
ClipPtr Bob(const Args& A) {
    ClipPtr Fields = A.AsClip(0);
    if (!Fields->Info().FieldBased)
        Fields = std::make_shared<SeparateFieldsClip>(Fields);
    const double B = FiniteArg("Bob", "b", A.AsFloat(1, 1.0 / 3));
    const double C = FiniteArg("Bob", "c", A.AsFloat(2, 1.0 / 3));
    const int64_t Height = A.Has(3) ? A.AsInt(3) : static_cast<int64_t>(Fields->Info().Height) * 2;
    CheckFrameSize("Bob", Fields->Info().Width, Height, Fields->Info().Type);
    const ClipPtr Bobbed =
        std::make_shared<BobClip>(Fields, ResizeKernel::Bicubic(B, C), static_cast<int>(Height));
    return std::make_shared<AssumeClip>(Bobbed, Order::FrameBased);
}

void AddAssume(FunctionTable& T, const char* Name, Order O) {
    T.Add(Name, "c", [O](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<AssumeClip>(A.AsClip(0), O)));
    });
}

} // namespace

void RegisterFieldFilters(FunctionTable& T) {
    T.Add("SeparateFields", "c", [](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<SeparateFieldsClip>(A.AsClip(0))));
    });
    T.Add("Weave", "c", [](CallContext&, const Args& A) { return Value(Weave(A.AsClip(0))); });
    T.Add("DoubleWeave", "c",
          [](CallContext&, const Args& A) { return Value(DoubleWeave(A.AsClip(0))); });
    T.Add("Bob", "c[b]f[c]f[height]i", [](CallContext&, const Args& A) { return Value(Bob(A)); });
    AddAssume(T, "AssumeTFF", Order::Top);
    AddAssume(T, "AssumeBFF", Order::Bottom);
    AddAssume(T, "AssumeFieldBased", Order::FieldBased);
    AddAssume(T, "AssumeFrameBased", Order::FrameBased);
    AddAssume(T, "ComplementParity", Order::Complement);
    // Avisynth's SwapFields: each field moved to the other's rows.
    T.Add("SwapFields", "c", [](CallContext&, const Args& A) {
        const ClipPtr Fields = std::make_shared<SeparateFieldsClip>(A.AsClip(0));
        const ClipPtr Swapped = std::make_shared<AssumeClip>(Fields, Order::Complement);
        return Value(SelectEveryOf(std::make_shared<DoubleWeaveFieldsClip>(Swapped), 2, 0));
    });
    T.Add("IsFieldBased", "c",
          [](CallContext&, const Args& A) { return Value(A.AsClip(0)->Info().FieldBased); });
    T.Add("IsFrameBased", "c",
          [](CallContext&, const Args& A) { return Value(!A.AsClip(0)->Info().FieldBased); });
    T.Add("GetParity", "c[n]i",
          [](CallContext&, const Args& A) { return Value(ParityOf(*A.AsClip(0), A.AsInt(1, 0))); });
}

} // namespace qavs
