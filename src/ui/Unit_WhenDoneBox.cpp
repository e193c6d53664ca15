#include "Unit_WhenDoneBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "Unit_Application.h"

TWhenDoneBox::TWhenDoneBox(QWidget* Parent) : QWidget(Parent) {
    setObjectName("WhenDoneBox");
    Label_WhenDone = new QLabel("&When done:", this);
    Label_WhenDone->setObjectName("Label_WhenDone");
    ComboBox_WhenDone = new QComboBox(this);
    ComboBox_WhenDone->setObjectName("ComboBox_WhenDone");
    for (TWhenDone Choice : WhenDoneChoices)
        ComboBox_WhenDone->addItem(QStr(WhenDoneText(Choice)));
    Label_WhenDone->setBuddy(ComboBox_WhenDone);
    Edit_WhenDoneCommand = new QLineEdit(this);
    Edit_WhenDoneCommand->setObjectName("Edit_WhenDoneCommand");
    Edit_WhenDoneCommand->setPlaceholderText(QStringLiteral("notify-send \"Queue done\" %o"));
    Edit_WhenDoneCommand->setAccessibleName("Command to run when done");
    Edit_WhenDoneCommand->setToolTip(
        "Split into words as the shell does, without expanding anything. The word %o stands "
        "for the last output file, %q for the queue file, and %% for a single %. A shell "
        "command reads them as \"$QUELLMARK_OUTPUT\" and \"$QUELLMARK_QUEUE\".");
    Edit_WhenDoneCommand->setVisible(false);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Label_WhenDone);
    Layout->addWidget(ComboBox_WhenDone);
    Layout->addWidget(Edit_WhenDoneCommand, 1);
    // Without the command the list keeps its width and the rest stays free.
    Layout->addStretch(0);
    ComboBox_WhenDone->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Edit_WhenDoneCommand->setMinimumWidth(Edit_WhenDoneCommand->fontMetrics().averageCharWidth() *
                                          40);
    connect(ComboBox_WhenDone, &QComboBox::currentIndexChanged, this,
            [this] { ComboBox_WhenDoneChange(); });
}

TWhenDone TWhenDoneBox::Choice() const {
    const int Index = ComboBox_WhenDone->currentIndex();
    return Index > 0 && Index < int(std::size(WhenDoneChoices)) ? WhenDoneChoices[Index]
                                                                : TWhenDone::Nothing;
}

std::string TWhenDoneBox::Command() const {
    return StdStr(Edit_WhenDoneCommand->text());
}

std::string TWhenDoneBox::ChoiceError() const {
    return Choice() == TWhenDone::RunCommand ? WhenDoneCommandError(Command()) : std::string();
}

void TWhenDoneBox::ComboBox_WhenDoneChange() {
    // Tab reaches it next; focus stays in the list while arrows browse it.
    Edit_WhenDoneCommand->setVisible(Choice() == TWhenDone::RunCommand);
}
