// The controls that show a job's fields: the one place where the window
// meets the field table, for the job it runs or queues, a job it shows
// again, and the settings file.

#include "Unit_Main.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "Unit_Application.h"
#include "Unit_NameBox.h"
#include "support/Unit_Text.h"

std::vector<TFieldControl> TForm_Main::FieldControls() const {
    // CurrentJob and ApplyJob both walk this list in order, so adding a field here brings it into
    // both the job and the boxes.
    return {{TField::Source, Edit_Source},
            {TField::Output, Edit_Output},
            {TField::RCMode, CBox_RCMode},
            {TField::Quantizer, CBox_RCQuant},
            {TField::Bitrate, CBox_RCBitrate},
            {TField::Preset, CBox_Preset},
            {TField::Tune, CBox_Tune},
            {TField::Profile, CBox_Profile},
            {TField::Params, Edit_Params},
            {TField::Audio, CBox_Audio},
            {TField::AudioTracks, Edit_AudioTracks},
            {TField::SubtitleTracks, Edit_SubtitleTracks}};
}

// Text goes in the text part with the number at 0, and numbers the other way round. A combo box
// gives its trimmed edit text for text fields, its item's text for choices by name, and otherwise
// its index, which is -1 with no selection. Any other control gives an empty value.
TFieldValue ControlValue(const TJobField& Field, const QWidget* Control) {
    if (const auto* Edit = qobject_cast<const QLineEdit*>(Control))
        return {0, NameBoxText(Edit)};
    if (const auto* Box = qobject_cast<const QDoubleSpinBox*>(Control))
        return {Box->value(), {}};
    if (const auto* Box = qobject_cast<const QSpinBox*>(Control))
        return {double(Box->value()), {}};
    const auto* List = qobject_cast<const QComboBox*>(Control);
    if (!List)
        return {};
    if (Field.Kind == TFieldKind::Text)
        return {0, TrimText(StdStr(List->currentText()))};
    if (Field.ChoiceByName)
        return {0, StdStr(List->currentText())};
    return {double(List->currentIndex()), {}};
}

namespace {

void SetListValue(const TJobField& Field, QComboBox* List, const TFieldValue& Value) {
    if (Field.Kind == TFieldKind::Text) {
        // The list's current item can take over the edit text when items
        // come and go; the text is the user's, not the list's.
        if (List->currentText() != QStr(Value.Text))
            List->setEditText(QStr(Value.Text));
        return;
    }
    // MatchFixedString compares whole texts without regard to case. A name that is not found gives
    // -1, and an index past the end (say 7 on a 5-item list) fails the range test, so the list
    // keeps its item.
    const int Index = Field.ChoiceByName ? List->findText(QStr(Value.Text), Qt::MatchFixedString)
                                         : int(Value.Number);
    if (Index >= 0 && Index < List->count())
        List->setCurrentIndex(Index);
}

} // namespace

void SetControlValue(const TJobField& Field, QWidget* Control, const TFieldValue& Value) {
    if (auto* Edit = qobject_cast<QLineEdit*>(Control))
        SetNameBox(Edit, Value.Text);
    else if (auto* Box = qobject_cast<QDoubleSpinBox*>(Control))
        Box->setValue(Value.Number);
    else if (auto* Box = qobject_cast<QSpinBox*>(Control))
        Box->setValue(int(Value.Number));
    else if (auto* List = qobject_cast<QComboBox*>(Control))
        SetListValue(Field, List, Value);
}

// Every field starts from TEncodeJob's defaults. A field lacking Get or Set keeps its default. A
// list index outside the field's choices, such as -1, takes the default's value.
TEncodeJob TForm_Main::CurrentJob() const {
    TEncodeJob Job;
    const TEncodeJob Defaults;
    for (const auto& [Id, Control] : FieldControls()) {
        const TJobField& Field = JobField(Id);
        if (!Field.Get || !Field.Set)
            continue;
        TFieldValue Value = ControlValue(Field, Control);
        // A list left without a selection runs with the default.
        if (Field.Kind == TFieldKind::Choice && !Field.ChoiceByName &&
            (Value.Number < 0 || Value.Number >= double(Field.Choices.size())))
            Value = Field.Get(Defaults);
        Field.Set(Job, Value);
    }
    // The mode decides which of the two boxes holds the value.
    Job.Settings.RCValue = IsBitrateMode(Job.Settings.RCMode) ? double(CBox_RCBitrate->value())
                                                              : CBox_RCQuant->value();
    // The route is not a field: it comes from the window's own flag.
    Job.Settings.PipeRoute = UsesPipeRoute;
    return Job;
}

bool TForm_Main::RateModeChosen() const {
    // currentIndex is -1 only while no item is selected.
    return CBox_RCMode->currentIndex() >= 0;
}

void TForm_Main::ApplyJob(const TEncodeJob& Job) {
    for (const auto& [Id, Control] : FieldControls()) {
        const TJobField& Field = JobField(Id);
        // Fields without Get are skipped, and the boxes keep what they showed.
        if (!Field.Get)
            continue;
        SetControlValue(Field, Control, Field.Get(Job));
    }
    // Marks the output as chosen, so a later "..." pick of the source does not rename it.
    OutputChosen = true;
    // The mode's handler runs after every field is set and before the rate value is placed.
    CBox_RCModeChange();
    // The bitrate is clamped into BitrateRange before the int conversion, so a stored value above
    // the maximum shows as the maximum.
    if (IsBitrateMode(Job.Settings.RCMode))
        CBox_RCBitrate->setValue(
            int(std::clamp(Job.Settings.RCValue, BitrateRange.Minimum, BitrateRange.Maximum)));
    else
        CBox_RCQuant->setValue(Job.Settings.RCValue);
    // Brings the window up, since this can be called while the window is hidden.
    show();
    raise();
    activateWindow();
}
