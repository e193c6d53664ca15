#pragma once
// The last minute before the machine suspends or powers off after the
// queue: the user still at the desk can stop it ("Cancel", also the
// default button and Esc) or skip the wait ("Now").

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

class TForm_Countdown : public QDialog {
    Q_OBJECT
  public:
    // Verb as the text says it: "suspend", "power off".
    TForm_Countdown(QWidget* Parent, const QString& Verb, int Seconds = DefaultSeconds);

    // Shows the window modally; true to go on (the time ran out or "Now").
    bool Run();
    int SecondsLeft() const { return Left; }

    // Tests shorten the wait.
    static inline int DefaultSeconds = 60;

    QLabel* Label_Text = nullptr;
    QPushButton* Button_Cancel = nullptr;
    QPushButton* Button_Now = nullptr;
    QTimer* Timer_Countdown = nullptr;

    void Timer_CountdownTimer();

  private:
    void ShowText();

    QString Verb;
    int Left;
};
