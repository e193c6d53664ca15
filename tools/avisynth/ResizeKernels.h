#pragma once
// Avisynth's resampling kernels and the separable resampler that applies
// them: each output sample is a weighted sum of source samples, with the
// weights worked out once per output position in 14-bit fixed point.

#include <cstdint>
#include <vector>

namespace qavs {

enum class KernelShape {
    Point,
    Triangle,
    Bicubic,
    Lanczos,
    Blackman,
    Spline16,
    Spline36,
    Spline64,
    Gauss,
    Sinc
};

class ResizeKernel {
  public:
    static ResizeKernel Point() { return {KernelShape::Point, 0}; }
    static ResizeKernel Bilinear() { return {KernelShape::Triangle, 0}; }
    static ResizeKernel Bicubic(double B, double C);
    // Taps and p are clamped to Avisynth's ranges (1 to 100, 0.1 to 100).
    static ResizeKernel Lanczos(int Taps);
    static ResizeKernel Blackman(int Taps);
    static ResizeKernel Spline16() { return {KernelShape::Spline16, 0}; }
    static ResizeKernel Spline36() { return {KernelShape::Spline36, 0}; }
    static ResizeKernel Spline64() { return {KernelShape::Spline64, 0}; }
    static ResizeKernel Gauss(double P);
    // The sinc cut off after Taps lobes, without a window (1 to 150).
    static ResizeKernel TruncatedSinc(int Taps);

    // How far from its centre the kernel reaches, in source samples.
    double Support() const;
    double Weight(double X) const;

  private:
    ResizeKernel(KernelShape Shape, double Param) : FShape(Shape), FParam(Param) {}
    double CubicWeight(double X) const;

    KernelShape FShape;
    double FParam;      // taps, or Gauss's p
    double FCubic[7]{}; // Mitchell-Netravali's polynomial for b and c
};

// The sum of an output's weights is exactly this, so flat areas stay flat.
constexpr int ResizeUnitBits = 14;
constexpr int ResizeUnit = 1 << ResizeUnitBits;

// Where each output sample reads from and with which weights.
struct ResizeProgram {
    int TapCount = 0;
    std::vector<int> Start;            // the first source sample of each output
    std::vector<int16_t> Coefficients; // TapCount per output
};

// The program that maps the window CropStart .. CropStart + CropSize of a
// line of SourceSize samples onto TargetSize samples, centres aligned as in
// Avisynth. Nothing when the source is too small for the kernel's reach.
bool MakeResizeProgram(const ResizeKernel& Kernel, int SourceSize, double CropStart,
                       double CropSize, int TargetSize, ResizeProgram& Program);
// The reach in source samples that a source line must exceed.
int ResizeReach(const ResizeKernel& Kernel, double CropSize, int TargetSize);

// One plane of 8-bit samples, rows Stride bytes apart.
struct PlaneRef {
    const uint8_t* Data;
    int Width, Height, Stride;
};
struct PlaneOut {
    uint8_t* Data;
    int Width, Height, Stride;
};

// Wide uses AVX2 where the processor has it; Narrow stays with SSE2 (for
// the tests, which compare the two).
enum class ResizeVectors { Wide, Narrow };

// Rows keep their count; each row is resampled to To.Width samples.
void ResampleRows(const PlaneRef& From, const PlaneOut& To, const ResizeProgram& Program,
                  ResizeVectors Vectors = ResizeVectors::Wide);
// Columns keep their count; each column is resampled to To.Height samples.
void ResampleColumns(const PlaneRef& From, const PlaneOut& To, const ResizeProgram& Program,
                     ResizeVectors Vectors = ResizeVectors::Wide);

} // namespace qavs
