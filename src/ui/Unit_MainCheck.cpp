// The gate before every run: the window's fields handed to the core check,
// and its one message for the first failure.

#include "Unit_Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "Unit_Application.h"
#include "Unit_NameBox.h"
#include "encode/Unit_PreRunCheck.h"
#include "encode/Unit_SourceGuard.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Unit_Text.h"

// The trimmed parameters go back into the box and the typed paths are taken before the check, so
// CurrentJob checks exactly what will run.
bool TForm_Main::ValidateInput() {
    const std::string Params = TrimText(StdStr(Edit_Params->currentText()));
    SetEditParamsText(QStr(Params));
    TakeTypedPaths();

    const TPreRunVerdict Verdict = CheckBeforeRun({AppDirectory, CurrentJob()});
    // A failed check shows its one message, then moves the focus to the field it names, if any.
    if (!Verdict.Passed) {
        ShowMessageBox(this, Verdict.Message, Verdict.Caption, Verdict.Flags);
        FocusField(Verdict.About);
        return false;
    }
    // The history gets only parameters that passed and are not empty.
    if (!Params.empty())
        RememberParams(Params);
    return true;
}

// Nothing happens for an empty Id or for a field that has no control in FieldControls.
void TForm_Main::FocusField(std::optional<TField> Id) {
    if (!Id)
        return;
    for (const auto& [Each, Control] : FieldControls())
        if (Each == *Id) {
            Control->setFocus(Qt::OtherFocusReason);
            return;
        }
}

bool TForm_Main::CheckNotSource(const std::vector<std::string>& Targets) {
    const std::string Target = TargetThatIsSource(NameBoxText(Edit_Source), Targets);
    // An empty name means no target matched the source.
    if (Target.empty())
        return true;
    ShowMessageBox(this, SourceTargetMessage(Target), "Error", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return false;
}
