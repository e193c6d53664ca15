// Choosing the source and the output: the two Browse dialogs and dropped
// files.

#include "Unit_Main.h"

#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "Unit_Application.h"
#include "Unit_NameBox.h"
#include "queue/Unit_FolderBatch.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace {

std::unique_ptr<QFileDialog> MakeDialog(QWidget* Owner, const std::string& Filter,
                                        const QString& FileName) {
    auto Dialog = std::make_unique<QFileDialog>(Owner);
    const QStringList Filters = QtNameFilters(Filter);
    // Shows the names alone, as the filter names them.
    Dialog->setOption(QFileDialog::HideNameFilterDetails);
    Dialog->setNameFilters(Filters);
    Dialog->selectNameFilter(Filters.first());
    // The folder first: the dialog then starts there even when the file
    // itself is gone.
    if (!FileName.isEmpty()) {
        Dialog->setDirectory(QFileInfo(FileName).absolutePath());
        Dialog->selectFile(FileName);
    }
    return Dialog;
}

// "mp4" for the type the dialog shows as "ISO/MP4 (*.mp4)": the dialog
// names the picked type without its patterns, so it is found by that name
// among the full filters ("ISO/MP4 (*.mp4) (*.mp4)"). Empty for every file.
QString SuffixOfType(const QFileDialog& Dialog, const QString& Shown) {
    for (const QString& Filter : Dialog.nameFilters()) {
        if (Filter != Shown && !Filter.startsWith(Shown + " ("))
            continue;
        const qsizetype Star = Filter.lastIndexOf("*.");
        if (Star < 0)
            return {};
        const QString Suffix = Filter.mid(Star + 2);
        return Suffix.left(Suffix.indexOf(')'));
    }
    return {};
}

// The absolute name of a dropped file; empty when it names none. Blanks at
// the ends belong to a real file's name: only when no file has the name as
// dropped does the trimmed name stand in.
std::string DroppedFile(const std::string& Name) {
    for (const std::string& Candidate : {Name, TrimText(Name)}) {
        const std::string FullName = GetFullFilePath(Candidate);
        if (!FullName.empty() && FileExists(FullName))
            return FullName;
    }
    return {};
}

} // namespace

std::string SourceDialogFilter() {
    std::string Patterns;
    for (std::string_view Extension : MediaExtensions)
        Patterns += (Patterns.empty() ? "*." : ";*.") + std::string(Extension);
    const std::string Script = "*." + std::string(ScriptExtension);
    std::string Filter = "Supported files|" + Script + ";" + Patterns;
    Filter += "|Only Avisynth script files|" + Script;
    Filter += "|Only media files|" + Patterns;
    Filter += "|All files (*.*)|*.*";
    return Filter;
}

std::string SaveDialogFilter() {
    return "Matroska (.mkv)|*.mkv|ISO/MP4 (*.mp4)|*.mp4|Flash Video (*.flv)|*.flv|"
           "Raw H.264 data (.264)|*.264";
}

QStringList QtNameFilters(const std::string& Filter) {
    const QStringList Parts = QStr(Filter).split('|');
    QStringList Filters;
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
        QString Patterns = Parts[I + 1];
        Patterns.replace(';', ' ');
        // "*.*" means every file; here it would skip names without a dot.
        if (Patterns == "*.*")
            Patterns = "*";
        Filters << Parts[I] + " (" + Patterns + ")";
    }
    return Filters;
}

std::unique_ptr<QFileDialog> TForm_Main::CreateSourceDialog() {
    auto Dialog = MakeDialog(this, SourceDialogFilter(), Edit_Source->text());
    Dialog->setAcceptMode(QFileDialog::AcceptOpen);
    Dialog->setFileMode(QFileDialog::ExistingFile);
    return Dialog;
}

std::unique_ptr<QFileDialog> TForm_Main::CreateSaveDialog() {
    auto Dialog = MakeDialog(this, SaveDialogFilter(), Edit_Output->text());
    // An output folder that is gone gives way to the source's folder.
    const QFileInfo Output(Edit_Output->text());
    const QFileInfo Source(Edit_Source->text());
    if (!Output.absoluteDir().exists() && Source.absoluteDir().exists()) {
        Dialog->setDirectory(Source.absolutePath());
        Dialog->selectFile(Output.fileName());
    }
    Dialog->setAcceptMode(QFileDialog::AcceptSave);
    Dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without a type takes the type the user picked.
    Dialog->setDefaultSuffix(SuffixOfType(*Dialog, Dialog->nameFilters().value(0)));
    QFileDialog* Raw = Dialog.get();
    QObject::connect(Raw, &QFileDialog::filterSelected, Raw, [Raw](const QString& Shown) {
        Raw->setDefaultSuffix(SuffixOfType(*Raw, Shown));
    });
    Dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    return Dialog;
}

void TForm_Main::Button_SourceClick() {
    std::unique_ptr<QFileDialog> Dialog = CreateSourceDialog();
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty())
        return;
    const std::string Source = StdStr(Dialog->selectedFiles().first());
    SetNameBox(Edit_Source, Source);
    if (!OutputChosen)
        SetNameBox(Edit_Output, DerivedOutputName(Source));
}

void TForm_Main::Button_OutputClick() {
    std::unique_ptr<QFileDialog> Dialog = CreateSaveDialog();
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty())
        return;
    Edit_Output->setText(Dialog->selectedFiles().first());
    OutputChosen = true;
}

// Beside the source, with its name and ".mkv", numbered when taken.
std::string DerivedOutputName(const std::string& Source) {
    const std::string Folder = GetFileDirectory(Source);
    const std::string Base = GetFileBaseName(GetFileNamePart(Source));
    std::string Output = Folder + PathDelim + Base + ".mkv";
    for (int K = 2; FileExists(Output); ++K)
        Output = Folder + PathDelim + Base + " (" + std::to_string(K) + ").mkv";
    return Output;
}

void TForm_Main::DropFiles(const std::vector<std::string>& Names) {
    for (const std::string& Name : Names) {
        const std::string FullName = DroppedFile(Name);
        if (FullName.empty())
            continue;
        SetNameBox(Edit_Source, FullName);
        SetNameBox(Edit_Output, DerivedOutputName(FullName));
        OutputChosen = false;
        return;
    }
}

// A pasted "file://" address or a leading "~" names a local file as the
// user means it; a relative name is taken from the current folder, so that
// the box shows the file that will be used. Blanks belong to the name.
QString TypedPath(const QString& Text) {
    if (Text.isEmpty())
        return Text;
    QString Path = Text;
    if (Path.startsWith("file://")) {
        const QUrl Url(Path);
        if (Url.isLocalFile())
            Path = Url.toLocalFile();
    } else if (Path == "~" || Path.startsWith("~/")) {
        Path = QDir::homePath() + Path.mid(1);
    }
    return QDir::isAbsolutePath(Path) ? Path : QDir::current().absoluteFilePath(Path);
}

void TForm_Main::TakeTypedPaths() {
    for (QLineEdit* Box : {Edit_Source, Edit_Output}) {
        // A pasted address may carry bytes that its text cannot show.
        if (const QUrl Url(Box->text()); Box->text().startsWith("file://") && Url.isLocalFile()) {
            SetNameBox(Box, LocalFileName(Url));
            continue;
        }
        const QString Path = TypedPath(Box->text());
        if (Path != Box->text())
            Box->setText(Path);
    }
}

void TForm_Main::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TForm_Main::dropEvent(QDropEvent* Event) {
    DropFiles(DroppedFileNames(*Event->mimeData()));
    Event->acceptProposedAction();
}
