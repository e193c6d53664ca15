#include "Unit_Results.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

constexpr int DesignWidth = 848;
constexpr int DesignHeight = 384;

} // namespace

TForm_Results::TForm_Results(QWidget* Parent) : QDialog(Parent) {
    // A thin caption with a close button only, like a sizeable tool window,
    // but still a dialog: a Qt tool window would vanish from Linux taskbars.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Form_Results");
    QFont Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(11);
    setFont(Font);

    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setReadOnly(true);
    Memo_Result->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_Result->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo_Result->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont MemoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    MemoFont.setStyleHint(QFont::Monospace);
    MemoFont.setPixelSize(13);
    Memo_Result->setFont(MemoFont);
    Memo_Result->setPlainText("Memo_Result");
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Memo_Result);

    resize(DesignWidth, DesignHeight);
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TForm_Results::SetLines(const std::vector<std::string>& Lines) {
    QString Text;
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I > 0)
            Text += '\n';
        Text += QString::fromUtf8(Lines[I]);
    }
    Memo_Result->setPlainText(Text);
}

// Block by block: the document's plain text would turn non-breaking spaces
// into blanks.
std::vector<std::string> TForm_Results::Lines() const {
    std::vector<std::string> Result;
    for (QTextBlock Block = Memo_Result->document()->begin(); Block.isValid(); Block = Block.next())
        Result.push_back(Block.text().toStdString());
    return Result;
}

void TForm_Results::FormShow() {
    setMinimumWidth(width());
    setMinimumHeight(height());
}

void TForm_Results::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
}
