#include "Unit_Forms.h"

TForm_Main* Form_Main = nullptr;
TForm_Progress* Form_Progress = nullptr;
TForm_Results* Form_Results = nullptr;
