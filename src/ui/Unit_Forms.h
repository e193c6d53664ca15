#pragma once
// The three windows, created once at start-up in this order and living
// until the program ends. Not owning: the program entry owns them.

class TForm_Main;
class TForm_Progress;
class TForm_Results;

extern TForm_Main* Form_Main;
extern TForm_Progress* Form_Progress;
extern TForm_Results* Form_Results;
