#pragma once
// Script names (variables, functions, arguments) ignore case, as in Avisynth.

#include <string>
#include <string_view>

namespace qavs {

inline char LowerChar(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

inline std::string Lower(std::string_view S) {
    std::string Result(S);
    for (char& C : Result)
        C = LowerChar(C);
    return Result;
}

inline bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (LowerChar(A[I]) != LowerChar(B[I]))
            return false;
    return true;
}

} // namespace qavs
