#pragma once
// The report window: callers clear its memo, add lines, set the caption and
// show it modally.

#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;

class TForm_Results : public QDialog {
  public:
    explicit TForm_Results(QWidget* Parent = nullptr);

    QPlainTextEdit* Memo_Result = nullptr;

    // Replaces the memo's text; each entry is one line, an empty entry an
    // empty line.
    void SetLines(const std::vector<std::string>& Lines);
    // The memo's text cut at its line ends; gives back what SetLines took
    // for any list of at least one entry.
    std::vector<std::string> Lines() const;

    // Raises the minimum size to the current size.
    void FormShow();

  protected:
    void showEvent(QShowEvent* Event) override;
};
