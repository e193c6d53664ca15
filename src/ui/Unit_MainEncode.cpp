#include "Unit_Main.h"

int32_t QuantizerRCValue(double) {
    return 0;
}
void TForm_Main::Button_StartClick() {}
void TForm_Main::RunTwoPass() {}
void TForm_Main::ShowTwoPassReport() {}
TEncodeJob TForm_Main::JobFromControls() const {
    return {};
}
