#pragma once
// Text drawn as Subtitle draws it (TextFilters.cpp), for filters whose text
// changes from frame to frame: the font is opened once, each line is laid
// out once and may be stamped at several heights.

#include "Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qavs {

class TextPen {
  public:
    // Throws EvalError, naming Function, when no font can be opened.
    TextPen(const std::string& Function, const std::string& Font, double Size, uint32_t TextColour,
            uint32_t HaloColour);
    ~TextPen();
    TextPen(const TextPen&) = delete;
    TextPen& operator=(const TextPen&) = delete;

    // Draws one line of text onto F with the point that Align names (1 .. 9
    // as on a keypad, 4 .. 6 on the baseline, as in Subtitle) at X and at
    // each of Ys. Unlike Subtitle's, -1 is a position like any other.
    void Draw(Frame& F, const std::string& Line, double X, const std::vector<double>& Ys,
              int Align);

  private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

} // namespace qavs
