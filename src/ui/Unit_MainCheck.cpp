#include "Unit_Main.h"

bool TForm_Main::ValidateInput() {
    return true;
}
bool TForm_Main::CheckParamToken(const std::string&) {
    return true;
}
bool TForm_Main::CheckParamName(const std::string&) {
    return true;
}
void TForm_Main::ShowParamError(const std::string&, const std::string&) {}
