#pragma once
// The run history, newest first, with "Run again" (the job's source, output
// and settings back into the main window) and "Open folder".

#include <QWidget>
#include <vector>

#include "queue/Unit_History.h"
#include "queue/Unit_QueueViews.h"

class QPushButton;
class QTreeWidget;

class TForm_History : public QWidget {
  public:
    TForm_History(TJobDesk& Desk, QWidget* Parent = nullptr,
                  const std::string& HistoryPath = HistoryFilePath());

    QTreeWidget* List_History = nullptr;
    QPushButton* Button_RunAgain = nullptr;
    QPushButton* Button_OpenFolder = nullptr;

    void Reload();
    // Newest first, as the list shows them.
    const std::vector<THistoryEntry>& Entries() const { return Shown; }
    void Button_RunAgainClick();
    void Button_OpenFolderClick();

  private:
    void CreateControls();
    const THistoryEntry* SelectedEntry() const;

    TJobDesk& Desk;
    std::string HistoryPath;
    std::vector<THistoryEntry> Shown;
};
