// The main window's settings file and its parameter history.

#include "Unit_Main.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <cmath>

#include "Unit_Application.h"
#include "support/Brennvale_Toolz.h"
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

} // namespace

std::string QuantizerText(double Value) {
    return StdStr(NumberLocale().toString(Value, 'g', 15));
}

void TForm_Main::LoadSettings(const std::string& FileName) {
    std::string Value;
    const auto Read = [&](const std::string& Key, const std::string& Default) {
        return GetPrivateProfileString(SettingsSection, Key, Default, Value, FileName);
    };
    const auto Text = [&](const char* Key, QLineEdit* Edit) {
        if (!Read(Key, StdStr(Edit->text())))
            return false;
        Edit->setText(QStr(Value));
        return true;
    };
    const auto Index = [&](const char* Key, QComboBox* List) {
        const int Current = List->currentIndex();
        if (!Read(Key, std::to_string(Current)))
            return false;
        // An index outside the list leaves it without a selection.
        List->setCurrentIndex(StrToIntDef(Value, Current));
        return true;
    };
    const auto Quantizer = [&] {
        if (!Read("quantizer", QuantizerText(CBox_RCQuant->value())))
            return false;
        bool Valid = false;
        const double Number = NumberLocale().toDouble(QStr(Value), &Valid);
        if (Valid && std::isfinite(Number))
            CBox_RCQuant->setValue(Number);
        return true;
    };
    const auto Bitrate = [&] {
        const int Current = CBox_RCBitrate->value();
        if (!Read("bitrate", std::to_string(Current)))
            return false;
        CBox_RCBitrate->setValue(StrToIntDef(Value, Current));
        return true;
    };
    const auto Params = [&] {
        if (!Read("params", StdStr(Edit_Params->currentText())))
            return false;
        SetEditParamsText(QStr(Value));
        return true;
    };
    const auto History = [&] {
        const QString Typed = Edit_Params->currentText();
        bool Complete = true;
        // All eight keys: a gap does not end the list.
        for (int I = 1; I <= ParamHistoryMax && Complete; ++I) {
            Complete = Read("history_" + std::to_string(I), "");
            const std::string Entry = TrimText(Value);
            if (Complete && !Entry.empty())
                Edit_Params->addItem(QStr(Entry));
        }
        SetEditParamsText(Typed);
        return Complete;
    };
    const bool Complete = Text("source", Edit_Source) && Text("output", Edit_Output) &&
                          Index("rc_mode", CBox_RCMode) && Quantizer() && Bitrate() &&
                          Index("preset", CBox_Preset) && Index("tune", CBox_Tune) &&
                          Index("profile", CBox_Profile) && Params() && History();
    if (!Complete)
        MessageBeep(MB_ICONERROR);
}

void TForm_Main::SaveSettings(const std::string& FileName) {
    const auto Write = [&](const std::string& Key, const std::string& Value) {
        return WritePrivateProfileString(SettingsSection, Key, Value, FileName);
    };
    const auto History = [&] {
        // Higher keys of a longer earlier list stay in the file.
        for (int I = 0; I < Edit_Params->count(); ++I)
            if (!Write("history_" + std::to_string(I + 1), StdStr(Edit_Params->itemText(I))))
                return false;
        return true;
    };
    const bool Complete = Write("source", StdStr(Edit_Source->text())) &&
                          Write("output", StdStr(Edit_Output->text())) &&
                          Write("rc_mode", std::to_string(CBox_RCMode->currentIndex())) &&
                          Write("quantizer", QuantizerText(CBox_RCQuant->value())) &&
                          Write("bitrate", std::to_string(CBox_RCBitrate->value())) &&
                          Write("preset", std::to_string(CBox_Preset->currentIndex())) &&
                          Write("tune", std::to_string(CBox_Tune->currentIndex())) &&
                          Write("profile", std::to_string(CBox_Profile->currentIndex())) &&
                          Write("params", StdStr(Edit_Params->currentText())) && History();
    if (!Complete)
        MessageBeep(MB_ICONERROR);
}

void TForm_Main::RememberParams(const std::string& Text) {
    const QString Typed = Edit_Params->currentText();
    if (Edit_Params->count() == 0) {
        Edit_Params->addItem(QStr(Text));
    } else if (SameText(StdStr(Edit_Params->itemText(0)), Text)) {
        return;
    } else {
        Edit_Params->insertItem(0, QStr(Text));
        while (Edit_Params->count() > ParamHistoryMax)
            Edit_Params->removeItem(ParamHistoryMax);
    }
    SetEditParamsText(Typed);
}

void TForm_Main::SetEditParamsText(const QString& Text) {
    // The list's current item can take over the edit text when items come
    // and go; the text is the user's, not the list's.
    if (Edit_Params->currentText() != Text)
        Edit_Params->setEditText(Text);
}
