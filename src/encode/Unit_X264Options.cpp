/*
 * Pulls long option names out of help text, expands an abbreviated option name the way x264's
 * parser does, and turns a quantizer or rate factor into the integer hundredths the encoder job
 * takes.
 */
#include "Unit_X264Options.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace {

bool IsNameByte(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-';
}

} // namespace

std::vector<std::string> ParseLongOptionNames(const std::vector<std::string>& HelpLines) {
    std::set<std::string> Names;
    for (const std::string& Line : HelpLines) {
        for (std::size_t Pos = Line.find("--"); Pos != std::string::npos;
             Pos = Line.find("--", Pos + 2)) {
            // A "--" glued to a preceding name byte, as in "no--x", is inside a word and starts no
            // option.
            if (Pos > 0 && IsNameByte(Line[Pos - 1]))
                continue;
            std::size_t End = Pos + 2;
            while (End < Line.size() && IsNameByte(Line[End]))
                ++End;
            // Needs at least one name byte after the dashes and no third dash, so a bare "--" or a
            // "---" rule gives nothing.
            if (End > Pos + 2 && Line[Pos + 2] != '-')
                Names.insert(Line.substr(Pos + 2, End - Pos - 2));
        }
    }
    // The set returns the names sorted and without duplicates.
    return {Names.begin(), Names.end()};
}

std::string ResolveLongName(const std::string& Name, const std::vector<std::string>& Known) {
    if (Name.empty() || std::find(Known.begin(), Known.end(), Name) != Known.end())
        return Name;
    std::set<std::string> Matches;
    for (const std::string& Candidate : Known)
        if (Candidate.starts_with(Name))
            Matches.insert(Candidate);
    // Duplicates in Known count once; a prefix such as "re" that starts two names stays as typed.
    return Matches.size() == 1 ? *Matches.begin() : Name;
}

// For example, 21.5 gives 2150.
int32_t QuantizerRCValue(double Value) {
    // The default rounding mode takes halves to the even neighbour.
    // A hand-edited file's value past any real one must not overflow.
    const double Hundredths =
        std::clamp(std::nearbyint(Value * 100.0), double(INT32_MIN), double(INT32_MAX));
    return static_cast<int32_t>(Hundredths);
}
