#include "Unit_Results.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <algorithm>

#include "Unit_Application.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Unit_TextFile.h"

namespace {

// The design's text view in characters and lines of the memo's font.
constexpr int MemoColumns = 100;
constexpr int MemoRows = 22;

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Text) {
    auto* Button = new QPushButton(Text, Parent);
    Button->setObjectName(Name);
    // Enter belongs to the find box; no button takes it.
    Button->setAutoDefault(false);
    return Button;
}

} // namespace

QSize GrowForView(const QSize& Needed, const QWidget& View, const QSize& Wanted,
                  const QScreen* Screen) {
    // The column is as wide as its widest part and as high as its parts
    // together.
    const QMargins Margins = View.parentWidget()->layout()->contentsMargins();
    QSize Size(std::max(Needed.width(), Wanted.width() + Margins.left() + Margins.right()),
               Needed.height() + std::max(0, Wanted.height() - View.sizeHint().height()));
    if (Screen)
        Size = Size.boundedTo(Screen->availableGeometry().size() * 9 / 10);
    return Size.expandedTo(Needed);
}

TForm_Results::TForm_Results(QWidget* Parent) : QDialog(Parent) {
    // A thin caption with a close button only, like a sizeable tool window,
    // but still a dialog: a Qt tool window would vanish from Linux taskbars.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setObjectName("Form_Results");
    setWindowTitle("Form_Results");
    CreateControls();
    LayOutControls();
    SetFindBoxVisible(false);
    resize(sizeHint());
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

TForm_Results::~TForm_Results() = default;

void TForm_Results::CreateControls() {
    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setObjectName("Memo_Result");
    Memo_Result->setReadOnly(true);
    Memo_Result->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_Result->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo_Result->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only the family is set: the size follows the application's font.
    QFont MemoFont;
    MemoFont.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    MemoFont.setStyleHint(QFont::Monospace);
    Memo_Result->setFont(MemoFont);
    Memo_Result->setPlainText("Memo_Result");

    Edit_Find = new QLineEdit(this);
    Edit_Find->setObjectName("Edit_Find");
    Edit_Find->setClearButtonEnabled(true);
    Label_Find = new QLabel("&Find:", this);
    Label_Find->setObjectName("Label_Find");
    Label_Find->setBuddy(Edit_Find);
    Button_FindNext = MakeButton(this, "Button_FindNext", "Find &Next");
    Button_Copy = MakeButton(this, "Button_Copy", "&Copy");
    Button_Save = MakeButton(this, "Button_Save", "&Save...");
    Button_Close = MakeButton(this, "Button_Close", "Close");
    Button_Copy->setToolTip("Puts the whole text on the clipboard.");
    Button_Save->setToolTip("Writes the whole text to a file you choose.");
    Edit_Find->setToolTip("Type a word and press Enter to select its next occurrence.");
    connect(Edit_Find, &QLineEdit::returnPressed, this, [this] { Button_FindNextClick(); });
    connect(Button_FindNext, &QPushButton::clicked, this, [this] { Button_FindNextClick(); });
    connect(Button_Copy, &QPushButton::clicked, this, [this] { Button_CopyClick(); });
    connect(Button_Save, &QPushButton::clicked, this, [this] { Button_SaveClick(); });
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::reject);
    auto* FindKey = new QShortcut(QKeySequence::Find, this);
    connect(FindKey, &QShortcut::activated, this, [this] {
        if (Edit_Find->isVisible())
            Edit_Find->setFocus(Qt::ShortcutFocusReason);
    });
}

// The text takes the room; the find box and the buttons run along the
// bottom, Close last.
void TForm_Results::LayOutControls() {
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(Label_Find);
    Bottom->addWidget(Edit_Find);
    Bottom->addWidget(Button_FindNext);
    Bottom->addStretch(1);
    Bottom->addWidget(Button_Copy);
    Bottom->addWidget(Button_Save);
    Bottom->addWidget(Button_Close);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Memo_Result, 1);
    Layout->addLayout(Bottom);
}

QSize TForm_Results::sizeHint() const {
    const QFontMetrics Metrics(Memo_Result->font());
    const QSize Wanted(MemoColumns * Metrics.averageCharWidth() +
                           Memo_Result->verticalScrollBar()->sizeHint().width(),
                       MemoRows * Metrics.lineSpacing());
    return GrowForView(QDialog::sizeHint(), *Memo_Result, Wanted, screen());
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

void TForm_Results::ShowFindBox() {
    SetFindBoxVisible(true);
}

void TForm_Results::SetFindBoxVisible(bool Visible) {
    for (QWidget* Control : {static_cast<QWidget*>(Label_Find), static_cast<QWidget*>(Edit_Find),
                             static_cast<QWidget*>(Button_FindNext)})
        Control->setVisible(Visible);
}

void TForm_Results::FormShow() {
    setMinimumWidth(width());
    setMinimumHeight(height());
}

void TForm_Results::showEvent(QShowEvent* Event) {
    // A larger font since the last showing needs more room.
    resize(size().expandedTo(sizeHint()));
    QDialog::showEvent(Event);
    FormShow();
    if (Edit_Find->isVisibleTo(this))
        Edit_Find->setFocus();
}

void TForm_Results::hideEvent(QHideEvent* Event) {
    // The next caller offers the find box again if it wants it.
    if (!Event->spontaneous())
        SetFindBoxVisible(false);
    QDialog::hideEvent(Event);
}

void TForm_Results::Button_CopyClick() {
    QString Text;
    for (const std::string& Line : Lines())
        Text += QStr(Line) + '\n';
    QGuiApplication::clipboard()->setText(Text);
}

std::unique_ptr<QFileDialog> TForm_Results::CreateSaveDialog() {
    auto Dialog = std::make_unique<QFileDialog>(this, "Save Report");
    Dialog->setAcceptMode(QFileDialog::AcceptSave);
    Dialog->setFileMode(QFileDialog::AnyFile);
    Dialog->setNameFilters({"Text files (*.txt)", "All files (*)"});
    Dialog->setDefaultSuffix("txt");
    Dialog->setDirectory(QDir::home());
    QString Name = windowTitle();
    Name.replace('/', '-');
    Dialog->selectFile(Name + ".txt");
    return Dialog;
}

void TForm_Results::Button_SaveClick() {
    std::unique_ptr<QFileDialog> Dialog = CreateSaveDialog();
    if (Dialog->exec() == QDialog::Accepted && !Dialog->selectedFiles().isEmpty())
        SaveToFile(StdStr(Dialog->selectedFiles().first()));
}

bool TForm_Results::SaveToFile(const std::string& Path) {
    if (SaveLinesToFile(Path, Lines(), "\n"))
        return true;
    ShowMessageBox(this, "Sorry, could not save the report to \"" + Path + "\"!", "Error",
                   MB_ICONERROR | MB_TOPMOST);
    return false;
}

void TForm_Results::Button_FindNextClick() {
    const QString Needle = Edit_Find->text();
    if (Needle.isEmpty())
        return;
    if (Memo_Result->find(Needle))
        return;
    const QTextCursor Before = Memo_Result->textCursor();
    QTextCursor Top = Before;
    Top.movePosition(QTextCursor::Start);
    Memo_Result->setTextCursor(Top);
    if (Memo_Result->find(Needle))
        return;
    Memo_Result->setTextCursor(Before);
    MessageBeep(0);
}
