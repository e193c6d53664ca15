#include "Unit_HistoryForm.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "Unit_Application.h"
#include "Unit_NameBox.h"
#include "Unit_PathColumns.h"
#include "encode/Unit_EncoderSummary.h"
#include "queue/Unit_JobText.h"
#include "support/Brennvale_Paths.h"

namespace {

std::string Figure(const char* Format, double Value) {
    char Text[48];
    std::snprintf(Text, sizeof Text, Format, Value);
    return Text;
}

std::string SizeText(int64_t Bytes) {
    return Figure("%.1f MB", double(Bytes) / (1024.0 * 1024.0));
}

// The file's UTC time as the user's clock shows it.
QString LocalTime(const std::string& Time) {
    const QDateTime Utc = QDateTime::fromString(QStr(Time), Qt::ISODate);
    return Utc.isValid() ? Utc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") : QStr(Time);
}

constexpr int ColSource = 2;
constexpr int ColOutput = 3;

QStringList RowOf(const THistoryEntry& Entry) {
    return {LocalTime(Entry.Time),           QStr(Entry.Result),
            QStr(Entry.SourceFile),          QStr(Entry.OutputFile),
            QStr(JobSettingsText(Entry)),    QStr(std::to_string(Entry.Frames)),
            QStr(Figure("%.2f", Entry.Fps)), QStr(Figure("%.2f", Entry.Kbps)),
            QStr(SizeText(Entry.Size)),      QStr(DurationText(Entry.Seconds))};
}

} // namespace

TForm_History::TForm_History(TJobDesk& Desk, QWidget* Parent, const std::string& HistoryPath)
    : QWidget(Parent, Qt::Window), Desk(Desk), HistoryPath(HistoryPath) {
    setObjectName("Form_History");
    setWindowTitle("History - Quellmark");
    CreateControls();
    LetEnterPressButtons(this);
    const int Unit = std::max(13, fontMetrics().height());
    resize(900 * Unit / 13, 360 * Unit / 13);
}

void TForm_History::CreateControls() {
    List_History = new QTreeWidget(this);
    List_History->setObjectName("List_History");
    List_History->setHeaderLabels({"Time", "Result", "Source", "Output", "Settings", "Frames",
                                   "fps", "kbit/s", "Size", "Time taken"});
    List_History->setRootIsDecorated(false);
    ElidePathsAtStart(List_History, {ColSource, ColOutput});
    List_History->setUniformRowHeights(true);
    Button_RunAgain = new QPushButton("&Run again", this);
    Button_RunAgain->setObjectName("Button_RunAgain");
    Button_RunAgain->setToolTip("Puts the job's source, output and settings into the main window.");
    Button_OpenFolder = new QPushButton("&Open folder", this);
    Button_OpenFolder->setObjectName("Button_OpenFolder");
    Button_OpenFolder->setToolTip("Opens the folder of the job's output.");
    connect(Button_RunAgain, &QPushButton::clicked, this, [this] { Button_RunAgainClick(); });
    connect(Button_OpenFolder, &QPushButton::clicked, this, [this] { Button_OpenFolderClick(); });
    connect(List_History, &QTreeWidget::itemActivated, this, [this] { Button_RunAgainClick(); });
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Button_RunAgain);
    Buttons->addWidget(Button_OpenFolder);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(List_History, 1);
    Layout->addLayout(Buttons);
}

void TForm_History::Reload() {
    Shown = ReadHistory(HistoryPath);
    std::reverse(Shown.begin(), Shown.end());
    List_History->clear();
    for (const THistoryEntry& Entry : Shown) {
        auto* Item = new QTreeWidgetItem(List_History, RowOf(Entry));
        Item->setToolTip(ColSource, QStr(Entry.SourceFile));
        Item->setToolTip(ColOutput, QStr(Entry.OutputFile));
    }
    if (!Shown.empty())
        List_History->setCurrentItem(List_History->topLevelItem(0));
    for (int Column = 0; Column < List_History->columnCount(); ++Column)
        List_History->resizeColumnToContents(Column);
    // Long paths would push the figures out of the window.
    const int PathWidth = 220 * std::max(13, fontMetrics().height()) / 13;
    for (int Column : {ColSource, ColOutput})
        List_History->setColumnWidth(Column,
                                     std::min(PathWidth, List_History->columnWidth(Column)));
    Button_RunAgain->setEnabled(!Shown.empty());
    Button_OpenFolder->setEnabled(!Shown.empty());
}

const THistoryEntry* TForm_History::SelectedEntry() const {
    const int Row = List_History->indexOfTopLevelItem(List_History->currentItem());
    return Row >= 0 && Row < int(Shown.size()) ? &Shown[size_t(Row)] : nullptr;
}

void TForm_History::Button_RunAgainClick() {
    if (const THistoryEntry* Entry = SelectedEntry())
        Desk.ApplyJob(*Entry);
}

void TForm_History::Button_OpenFolderClick() {
    if (const THistoryEntry* Entry = SelectedEntry())
        QDesktopServices::openUrl(LocalFileUrl(GetFileDirectory(Entry->OutputFile)));
}
