#include "Unit_Countdown.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Unit_Application.h"

TForm_Countdown::TForm_Countdown(QWidget* Parent, const QString& Verb, int Seconds)
    : QDialog(Parent), Verb(Verb), Left(Seconds) {
    setObjectName("Form_Countdown");
    setWindowTitle(ApplicationTitle());
    Label_Text = new QLabel(this);
    Label_Text->setObjectName("Label_Text");
    auto* Buttons = new QDialogButtonBox(this);
    Button_Now = Buttons->addButton("&Now", QDialogButtonBox::AcceptRole);
    Button_Now->setObjectName("Button_Now");
    Button_Cancel = Buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    Button_Cancel->setObjectName("Button_Cancel");
    // Enter, like Esc, keeps the machine running: nobody should power it
    // off by pressing a key meant for another window.
    Button_Now->setAutoDefault(false);
    Button_Cancel->setDefault(true);
    Button_Cancel->setFocus();
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Label_Text);
    Layout->addWidget(Buttons);
    Timer_Countdown = new QTimer(this);
    Timer_Countdown->setObjectName("Timer_Countdown");
    Timer_Countdown->setInterval(1000);
    connect(Timer_Countdown, &QTimer::timeout, this, [this] { Timer_CountdownTimer(); });
    ShowText();
}

bool TForm_Countdown::Run() {
    if (Left <= 0)
        return true;
    Timer_Countdown->start();
    const bool GoOn = exec() == QDialog::Accepted;
    Timer_Countdown->stop();
    return GoOn;
}

void TForm_Countdown::Timer_CountdownTimer() {
    if (--Left <= 0) {
        accept();
        return;
    }
    ShowText();
}

void TForm_Countdown::ShowText() {
    Label_Text->setText(QStringLiteral("The queue is done. The computer will %1 in %2 %3.")
                            .arg(Verb)
                            .arg(Left)
                            .arg(Left == 1 ? "second" : "seconds"));
}
