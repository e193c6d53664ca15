#pragma once
// The report window: callers clear its memo, add lines, set the caption and
// show it modally.

#include <QDialog>

class QPlainTextEdit;

class TForm_Results : public QDialog {
  public:
    explicit TForm_Results(QWidget* Parent = nullptr);

    QPlainTextEdit* Memo_Result = nullptr;
};
