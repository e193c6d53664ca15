// The main window's settings file and its parameter history.

#include "Unit_Main.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "Unit_Application.h"
#include "Unit_NameBox.h"
#include "encode/Unit_CustomParams.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_ProfileFile.h"
#include "support/Unit_Text.h"

namespace {

// The user's locale, without the group separators that a plain decimal
// number neither carries nor accepts.
QLocale NumberLocale() {
    QLocale Locale;
    Locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return Locale;
}

// The locale's decimal separator where it is an ASCII one; with ASCII
// digits the locales whose separator is not (Arabic, Persian) use a point.
QChar DecimalSeparator() {
    const QString Point = QLocale().decimalPoint();
    return Point.size() == 1 && Point.front().unicode() < 0x80 ? Point.front() : QChar('.');
}

// "21.5" and "21,5" alike under every locale. Earlier releases wrote the
// locale's own digits, which only that locale reads.
std::optional<double> QuantizerValue(const std::string& Text) {
    QString Ascii = QStr(Text);
    Ascii.replace(',', '.');
    QLocale C = QLocale::c();
    C.setNumberOptions(QLocale::RejectGroupSeparator);
    bool Valid = false;
    double Number = C.toDouble(Ascii, &Valid);
    if (!Valid)
        Number = NumberLocale().toDouble(QStr(Text), &Valid);
    if (!Valid || !std::isfinite(Number))
        return std::nullopt;
    return Number;
}

// How many of the arguments come back whole from the settings file, which
// drops the blanks before a value and gives back ProfileValueMax bytes.
size_t KeptArguments(const std::vector<TWordSpan>& Spans) {
    size_t Count = 0;
    while (Count < Spans.size() && Spans[Count].End - Spans.front().Start <= ProfileValueMax)
        ++Count;
    return Count;
}

// Text as typed up to the end of the last argument that comes back whole:
// half an argument would read back as another option ("--keyin").
std::string ParamsToKeep(const std::string& Text) {
    const std::vector<TWordSpan> Spans = SplitShellWords(Text).Spans;
    const size_t Kept = KeptArguments(Spans);
    if (Kept == Spans.size())
        return Text;
    return Kept == 0 ? std::string() : Text.substr(0, Spans[Kept - 1].End);
}

void WarnIfNotKeptWhole(TForm_Main* Owner, const std::string& Params) {
    const std::vector<TWordSpan> Spans = SplitShellWords(Params).Spans;
    const size_t Kept = KeptArguments(Spans);
    if (Kept == Spans.size())
        return;
    const std::string HowMuch = Kept == 0 ? "None of them"
                                          : "Only the first " + std::to_string(Kept) + " of " +
                                                std::to_string(Spans.size()) + " arguments";
    ShowMessageBox(Owner,
                   "The custom parameters are too long to be remembered in full! " + HowMuch +
                       " will be kept in the history, but this encode uses all of them.",
                   "Parameter History", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

} // namespace

std::string QuantizerText(double Value) {
    QString Text = QLocale::c().toString(Value, 'g', 15);
    Text.replace('.', DecimalSeparator());
    return StdStr(Text);
}

// Reads one key after the other into the controls; each step is false when
// the file could not be read, which ends the load.
class TSettingsReader {
  public:
    explicit TSettingsReader(const std::string& FileName) : FileName(FileName) {}

    bool Read(const std::string& Key, const std::string& Default) {
        return GetPrivateProfileString(SettingsSection, Key, Default, Value, FileName);
    }
    // Any field but the output and the parameters, which have their own.
    bool Field(const TJobField& Field, QWidget* Control) {
        switch (Field.Kind) {
        case TFieldKind::Choice:
            return Index(Field.ProfileKey, qobject_cast<QComboBox*>(Control));
        case TFieldKind::Number:
            return Quantizer(Field.ProfileKey, qobject_cast<QDoubleSpinBox*>(Control));
        case TFieldKind::Whole:
            return Whole(Field.ProfileKey, qobject_cast<QSpinBox*>(Control));
        default:
            return Text(Field.ProfileKey, qobject_cast<QLineEdit*>(Control));
        }
    }
    // Supplied: the file named a file, which the user chose when it was
    // written.
    bool Output(const char* Key, QLineEdit* Edit, bool& Supplied) {
        // No value in the file holds a line break: this one is the missing key.
        const std::string Missing = "\n";
        if (!Read(Key, Missing))
            return false;
        if (Value == Missing)
            return true;
        SetNameBox(Edit, Value);
        Supplied = !Value.empty();
        return true;
    }

    std::string Value;

  private:
    bool Text(const char* Key, QLineEdit* Edit) {
        if (!Read(Key, NameBoxText(Edit)))
            return false;
        SetNameBox(Edit, Value);
        return true;
    }
    bool Index(const char* Key, QComboBox* List) {
        const int Current = List->currentIndex();
        if (!Read(Key, std::to_string(Current)))
            return false;
        // An index outside the list leaves it without a selection.
        List->setCurrentIndex(StrToIntDef(Value, Current));
        return true;
    }
    bool Quantizer(const char* Key, QDoubleSpinBox* Box) {
        if (!Read(Key, QuantizerText(Box->value())))
            return false;
        if (const std::optional<double> Number = QuantizerValue(Value))
            Box->setValue(*Number);
        return true;
    }
    bool Whole(const char* Key, QSpinBox* Box) {
        const int Current = Box->value();
        if (!Read(Key, std::to_string(Current)))
            return false;
        Box->setValue(StrToIntDef(Value, Current));
        return true;
    }

    const std::string& FileName;
};

// A field's control as the settings file keeps it.
std::string ProfileText(const TJobField& Field, const QWidget* Control) {
    if (const auto* List = qobject_cast<const QComboBox*>(Control))
        return std::to_string(List->currentIndex());
    if (const auto* Box = qobject_cast<const QDoubleSpinBox*>(Control))
        return QuantizerText(Box->value());
    if (const auto* Box = qobject_cast<const QSpinBox*>(Control))
        return std::to_string(Box->value());
    return ControlValue(Field, Control).Text;
}

void MoveOldSettings(const std::string& OldFolder, const std::string& NewFolder) {
    if (OldFolder == "?" || NewFolder == "?")
        return;
    const std::string Old = OldFolder + PathDelim + SettingsFileName;
    const std::string New = NewFolder + PathDelim + SettingsFileName;
    std::error_code Error;
    if (std::filesystem::exists(New, Error) || !std::filesystem::is_regular_file(Old, Error))
        return;
    // A failed move leaves the old file, and the defaults are shown.
    std::filesystem::rename(Old, New, Error);
}

void TForm_Main::LoadSettings(const std::string& FileName) {
    TSettingsReader Reader(FileName);
    for (const auto& [Id, Control] : FieldControls()) {
        const TJobField& Field = JobField(Id);
        if (!Field.ProfileKey)
            continue;
        const bool Read = Id == TField::Output
                              ? Reader.Output(Field.ProfileKey, Edit_Output, OutputChosen)
                          : Id == TField::Params ? LoadParams(Reader)
                                                 : Reader.Field(Field, Control);
        if (!Read) {
            MessageBeep(MB_ICONERROR);
            return;
        }
    }
}

bool TForm_Main::LoadParams(TSettingsReader& Reader) {
    if (!Reader.Read(JobField(TField::Params).ProfileKey, StdStr(Edit_Params->currentText())))
        return false;
    const QString Typed = QStr(Reader.Value);
    // All eight keys: a gap does not end the list.
    for (int I = 1; I <= ParamHistoryMax; ++I) {
        if (!Reader.Read("history_" + std::to_string(I), "")) {
            SetEditParamsText(Typed);
            return false;
        }
        const std::string Entry = TrimText(Reader.Value);
        if (!Entry.empty())
            Edit_Params->addItem(QStr(Entry));
    }
    SetEditParamsText(Typed);
    return true;
}

void TForm_Main::SaveSettings(const std::string& FileName) {
    for (const auto& [Id, Control] : FieldControls()) {
        const TJobField& Field = JobField(Id);
        if (!Field.ProfileKey)
            continue;
        const bool Written = Id == TField::Params
                                 ? SaveParams(FileName)
                                 : WritePrivateProfileString(SettingsSection, Field.ProfileKey,
                                                             ProfileText(Field, Control), FileName);
        if (!Written) {
            MessageBeep(MB_ICONERROR);
            return;
        }
    }
}

// The typed parameters and the list's history: as much of each as comes
// back whole.
bool TForm_Main::SaveParams(const std::string& FileName) {
    const auto Write = [&](const std::string& Key, const std::string& Value) {
        return WritePrivateProfileString(SettingsSection, Key, Value, FileName);
    };
    if (!Write(JobField(TField::Params).ProfileKey,
               ParamsToKeep(StdStr(Edit_Params->currentText()))))
        return false;
    // Higher keys of a longer earlier list stay in the file.
    for (int I = 0; I < Edit_Params->count(); ++I)
        if (!Write("history_" + std::to_string(I + 1),
                   ParamsToKeep(StdStr(Edit_Params->itemText(I)))))
            return false;
    return true;
}

void TForm_Main::RememberParams(const std::string& Text) {
    const QString Typed = Edit_Params->currentText();
    if (Edit_Params->count() > 0 && SameText(StdStr(Edit_Params->itemText(0)), Text))
        return;
    Edit_Params->insertItem(0, QStr(Text));
    while (Edit_Params->count() > ParamHistoryMax)
        Edit_Params->removeItem(ParamHistoryMax);
    SetEditParamsText(Typed);
    WarnIfNotKeptWhole(this, Text);
}

void TForm_Main::SetEditParamsText(const QString& Text) {
    // The list's current item can take over the edit text when items come
    // and go; the text is the user's, not the list's.
    if (Edit_Params->currentText() != Text)
        Edit_Params->setEditText(Text);
}
