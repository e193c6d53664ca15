#pragma once
// The queue window's "When done:" row: the list of what happens once the
// queue has ended, and the command for "Run a command". It always starts
// at "Nothing": a remembered "Power off" would surprise the next time.

#include <QWidget>
#include <string>

#include "queue/Unit_WhenDone.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TWhenDoneBox : public QWidget {
  public:
    explicit TWhenDoneBox(QWidget* Parent = nullptr);

    TWhenDone Choice() const;
    std::string Command() const;
    // Why the choice cannot be carried out (a bad command); empty when fine.
    std::string ChoiceError() const;

    QLabel* Label_WhenDone = nullptr;
    QComboBox* ComboBox_WhenDone = nullptr;
    QLineEdit* Edit_WhenDoneCommand = nullptr;

  private:
    void ComboBox_WhenDoneChange();
};
