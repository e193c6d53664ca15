#include "Unit_Main.h"

#include <optional>
#include <string>
#include <vector>

#include "Unit_Forms.h"
#include "Unit_Results.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_EncoderHelp.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

// Only the x264 link is asked, on either script route.
void TForm_Main::Label_HelpClick() {
    const std::string Encoder = EncoderPath(AppDirectory, false);
    if (!FileExists(Encoder)) {
        ShowMessageBox(this,
                       "Sorry, I could not find \"x264" + std::string(ExeSuffix) +
                           "\" in my home directory!",
                       "Error", MB_ICONERROR | MB_TOPMOST);
        return;
    }
    const std::optional<std::vector<std::string>> Lines = EncoderHelpLines(Encoder);
    if (!Lines) {
        ShowTaskModalMessage("Sorry, failed to generate the help screen!", "Error",
                             MB_ICONERROR | MB_TOPMOST);
        return;
    }
    Form_Results->SetLines(*Lines);
    Form_Results->setWindowTitle("x264 Help");
    // The help is long; the user looks options up by name.
    Form_Results->ShowFindBox();
    Form_Results->exec();
}
