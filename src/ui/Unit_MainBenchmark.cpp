#include "Unit_Main.h"

void TForm_Main::Button_BenchmarkClick() {}
bool TForm_Main::RunBenchmarkConfig(bool, int32_t) {
    return false;
}
void TForm_Main::SaveBenchmarkReport() {}
