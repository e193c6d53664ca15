#include "Unit_AddFolderForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "Unit_Application.h"
#include "queue/Unit_FolderBatch.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

namespace {

QWidget* WithButton(QLineEdit* Edit, QPushButton* Button) {
    auto* Row = new QWidget;
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Edit, 1);
    Layout->addWidget(Button);
    return Row;
}

} // namespace

TForm_AddFolder::TForm_AddFolder(QWidget* Parent) : QDialog(Parent) {
    setObjectName("Form_AddFolder");
    setWindowTitle("Add folder");
    Edit_SourceFolder = new QLineEdit(this);
    Edit_SourceFolder->setObjectName("Edit_SourceFolder");
    Edit_OutputFolder = new QLineEdit(this);
    Edit_OutputFolder->setObjectName("Edit_OutputFolder");
    Check_Recursive = new QCheckBox("Include &subfolders", this);
    Check_Recursive->setObjectName("Check_Recursive");
    CBox_Container = new QComboBox(this);
    CBox_Container->setObjectName("CBox_Container");
    // In BatchContainers' order.
    CBox_Container->addItems(
        {"Matroska (.mkv)", "MP4 (.mp4)", "Flash Video (.flv)", "Raw H.264 (.264)"});
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* Form = new QFormLayout(this);
    Form->addRow("S&ource folder:",
                 WithButton(Edit_SourceFolder, BrowseButton(Edit_SourceFolder, "Source folder")));
    Form->addRow("O&utput folder:",
                 WithButton(Edit_OutputFolder, BrowseButton(Edit_OutputFolder, "Output folder")));
    Form->addRow("", Check_Recursive);
    Form->addRow("&Container:", CBox_Container);
    Form->addRow(Buttons);
    resize(520 * std::max(13, fontMetrics().height()) / 13, sizeHint().height());
}

QPushButton* TForm_AddFolder::BrowseButton(QLineEdit* Edit, const char* Caption) {
    auto* Button = new QPushButton("...", this);
    Button->setToolTip("Browse");
    Button->setAutoDefault(false);
    connect(Button, &QPushButton::clicked, this, [this, Edit, Caption] {
        const QString Folder = QFileDialog::getExistingDirectory(this, Caption, Edit->text());
        if (!Folder.isEmpty())
            Edit->setText(Folder);
    });
    return Button;
}

std::string TForm_AddFolder::SourceFolder() const {
    return StdStr(Edit_SourceFolder->text().trimmed());
}

std::string TForm_AddFolder::OutputFolder() const {
    return StdStr(Edit_OutputFolder->text().trimmed());
}

bool TForm_AddFolder::Recursive() const {
    return Check_Recursive->isChecked();
}

std::string TForm_AddFolder::Container() const {
    return std::string(BatchContainers[size_t(std::max(0, CBox_Container->currentIndex()))]);
}

void TForm_AddFolder::accept() {
    for (const std::string& Folder : {SourceFolder(), OutputFolder()})
        if (Folder.empty() || !DirectoryExists(Folder)) {
            ShowMessageBox(this, "Please choose an existing folder:\n" + Folder, "Add folder",
                           MB_OK | MB_ICONWARNING);
            return;
        }
    QDialog::accept();
}
