#pragma once
// "Add folder...": a source folder, an output folder, whether subfolders
// count, and the container the outputs get.

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TForm_AddFolder : public QDialog {
  public:
    explicit TForm_AddFolder(QWidget* Parent = nullptr);

    QLineEdit* Edit_SourceFolder = nullptr;
    QLineEdit* Edit_OutputFolder = nullptr;
    QCheckBox* Check_Recursive = nullptr;
    QComboBox* CBox_Container = nullptr;

    std::string SourceFolder() const;
    std::string OutputFolder() const;
    bool Recursive() const;
    // "mkv", "flv" or "264".
    std::string Container() const;

    void accept() override;

  private:
    QPushButton* BrowseButton(QLineEdit* Edit, const char* Caption);
};
