#include "Unit_Main.h"

void TForm_Main::Label_HelpClick() {}
