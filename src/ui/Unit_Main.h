#pragma once
// The main window: every choice for an encode, the settings file with the
// parameter history, and the choice of source and output by dialog or drop.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Unit_DesktopNotify.h"
#include "Unit_LinkLabel.h"
#include "encode/Unit_EncodeJob.h"
#include "encode/Unit_JobFields.h"
#include "encode/Unit_Workflow.h"
#include "encode/Unit_X264Options.h"
#include "queue/Unit_QueueStore.h"
#include "queue/Unit_QueueViews.h"

class QComboBox;
class QDoubleSpinBox;
class QFileDialog;
class QFileSystemWatcher;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TSettingsReader;
class TForm_History;
class TForm_Queue;
class TSourceSummary;

inline constexpr int32_t ParamHistoryMax = 8;

inline constexpr const char* SettingsFileName = "x264_x64.ini";
inline constexpr const char* SettingsSection = "x264_x64";

// The dialog filters in the platform's "Name|patterns|Name|patterns" form.
std::string SourceDialogFilter();
std::string SaveDialogFilter();
// The same filters as Qt name filters, "Name (pattern pattern)".
QStringList QtNameFilters(const std::string& Filter);
// Moves the settings file that earlier releases kept right in OldFolder
// into NewFolder, once: a file there already wins.
void MoveOldSettings(const std::string& OldFolder, const std::string& NewFolder);

using TFieldControl = std::pair<TField, QWidget*>;
// A control's value as its field keeps it, and back; a list's position
// outside the list leaves it as it is.
TFieldValue ControlValue(const TJobField& Field, const QWidget* Control);
void SetControlValue(const TJobField& Field, QWidget* Control, const TFieldValue& Value);
// The output name a dropped or picked source gives.
std::string DerivedOutputName(const std::string& Source);
// The file a typed or pasted text in a file box names.
QString TypedPath(const QString& Text);

// "22.5" or "22,5": ASCII digits with the default locale's decimal
// separator; shortest form up to 15 significant digits, no group separators.
std::string QuantizerText(double Value);

// The desk of the queue's windows: they reach it through TJobDesk alone.
class TForm_Main : public QWidget, public TJobDesk {
  public:
    explicit TForm_Main(QWidget* Parent = nullptr);

    bool UsesPipeRoute = false;
    bool FirstActivation = true;
    // Set when the program is ending without its settings being saved.
    bool Terminating = false;
    std::string AppDirectory;
    std::string AppDataDirectory;

    // The labels, group boxes and the separator exist only by their object
    // names ("Label1", "GroupBox1", "Bevel1", ...).
    TLinkLabel* Label_Help = nullptr;
    TLinkLabel* Label_Date = nullptr;
    QLineEdit* Edit_Source = nullptr;
    // What the source holds, under its box.
    TSourceSummary* SourceSummary = nullptr;
    QLineEdit* Edit_Output = nullptr;
    QPushButton* Button_Source = nullptr;
    QPushButton* Button_Output = nullptr;
    QPushButton* Button_Benchmark = nullptr;
    QPushButton* Button_Start = nullptr;
    QPushButton* Button_Queue = nullptr;
    // Quellmark's manual, as the date label opens it.
    QPushButton* Button_Help = nullptr;
    // "Add to queue", or "Update job" while a queued job is being edited.
    QPushButton* Button_AddToQueue = nullptr;
    QPushButton* Button_CancelEdit = nullptr;
    QComboBox* CBox_RCMode = nullptr;
    QDoubleSpinBox* CBox_RCQuant = nullptr;
    QSpinBox* CBox_RCBitrate = nullptr;
    QComboBox* CBox_Preset = nullptr;
    QComboBox* CBox_Tune = nullptr;
    QComboBox* CBox_Profile = nullptr;
    // "Keep" or "None": the source's audio, subtitles and chapters.
    QComboBox* CBox_Audio = nullptr;
    // Which of the source's audio and subtitle tracks are kept.
    QLineEdit* Edit_AudioTracks = nullptr;
    QLineEdit* Edit_SubtitleTracks = nullptr;
    QComboBox* Edit_Params = nullptr;
    QTimer* Timer1 = nullptr;
    // What the last "Add to queue" did, for a while.
    QLabel* Label_Queued = nullptr;

    // True while the quantizer box has the floating-point value type.
    bool QuantIsFloat() const;
    // Sets UsesPipeRoute: scripts go through avs2yuv | pipebuf | x264.
    void ApplyScriptRoute(bool Pipe);
    // AppDataDirectory + "/x264_x64.ini"; the folder is the program's own
    // under the configuration folder.
    std::string SettingsFile() const;

    void FormShow();
    void FormActivate();
    void FormClose();
    void CBox_RCModeChange();
    void CBox_RCBitrateExit();
    void Edit_ParamsEnter();
    void Timer1Timer();
    void Label_DateClick();
    void Label_DateMouseEnter();
    void Label_DateMouseLeave();
    void Button_SourceClick();
    void Button_OutputClick();
    // Takes the first existing file of Names as source and derives a free
    // output name next to it.
    void DropFiles(const std::vector<std::string>& Names);

    // A read failure stops the load there, a refused write stops the save
    // there; each with one error beep.
    void LoadSettings(const std::string& FileName);
    void SaveSettings(const std::string& FileName);
    // Adds an already trimmed, non-empty parameter text to the history.
    void RememberParams(const std::string& Text);

    // The two file dialogs, set up for one use from the edits' texts.
    std::unique_ptr<QFileDialog> CreateSourceDialog();
    std::unique_ptr<QFileDialog> CreateSaveDialog();

    // The gate before every run: trims the parameters, checks the tools,
    // the source, the output folder and every option; true when the run may
    // start. Otherwise it has shown exactly one message.
    bool ValidateInput();
    // Puts the focus on the control that shows the field, if any.
    void FocusField(std::optional<TField> Id);
    // The file boxes' typed texts as the files they name.
    void TakeTypedPaths();
    // True when none of Targets is the source; else the refusal is shown.
    bool CheckNotSource(const std::vector<std::string>& Targets);

    void Button_StartClick();
    void Label_HelpClick();
    void Button_BenchmarkClick();
    // Shown and painted before the pause between benchmark configurations.
    void ShowForPause();

    // The queue window, made at its first showing.
    TForm_Queue* QueueWindow();
    void Button_QueueClick();
    // The history window, made at its first showing over the queue window.
    TForm_History* HistoryWindow();
    // The job the boxes show, its custom parameters trimmed; a list without
    // a selection gives its default.
    TEncodeJob CurrentJob() const override;
    // False while the mode list has no selection (the settings file named
    // none of its items): "Start!" then runs nothing.
    bool RateModeChosen() const;
    // The check of "Start!" for a job that is not in the boxes (a folder
    // batch's first); true when it passed, else the refusal is shown.
    bool CheckQueueJob(const TEncodeJob& Job) override;
    // "Add to queue": the check of "Start!", then the job from the boxes
    // goes into Store (or replaces the job being edited). True when saved.
    bool AddToQueue(TQueueStore& Store) override;
    // A waiting job's source, output and settings in the boxes, until
    // "Update job" puts them back.
    void BeginEditJob(const TQueueJob& Job) override;
    void EndEditJob();
    const std::string& EditedJobId() const { return EditingJobId; }
    // Source, output and settings into the boxes, as "Run again" wants.
    void ApplyJob(const TEncodeJob& Job) override;
    void CloseProgram() override { close(); }
    TQueueEvents& QueueEvents() override { return QueueNews; }
    // At the first activation: a queue whose runner died with a job still
    // running is offered to be taken up again.
    void OfferToResumeQueue();
    // The queue button names the waiting jobs, kept up to date as the
    // queue file changes; the count shown.
    size_t ShowQueueCount();
    // "Start!" and "Benchmark" wait while a queue runs.
    void SetQueueRunning(bool Running);
    bool QueueRunning() const { return QueueIsRunning; }

  protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void FormCreate();
    QGroupBox* CreateInputOutput();
    QGroupBox* CreateRateControl();
    QGroupBox* CreateBasicOptions();
    QGroupBox* CreateAdvancedOptions();
    QFrame* CreateSeparator();
    QHBoxLayout* CreateBottomRow();
    void SetHints();
    void SetTabOrder();
    void ConnectHandlers();
    void SetEditParamsText(const QString& Text);
    // The date label looks like a link under the mouse or the focus.
    void ShowDateAsLink(bool Lit);
    void DateLabelEvent(QEvent* Event);
    // Each field's control, in the settings file's order.
    std::vector<TFieldControl> FieldControls() const;
    // The parameters and their history; false when the file could not be read.
    bool LoadParams(TSettingsReader& Reader);
    bool SaveParams(const std::string& FileName);

    void ShowTwoPassReport(const TWorkflowResult& Result);
    void ShowBenchmarkReport(const TWorkflowResult& Result);

    bool LauncherNoticed = false;
    // Tells of a benchmark that ended while the program was in the
    // background.
    TDesktopNotifier* Notifier = nullptr;
    // The user typed or picked the output name himself, or the settings
    // file brought back his last one: a source picked with "..." then no
    // longer names the output. A drop names both again.
    bool OutputChosen = false;
    TQueueEvents QueueNews;
    TForm_Queue* QueueForm = nullptr;
    TForm_History* HistoryForm = nullptr;
    bool QueueIsRunning = false;
    std::string EditingJobId;

    bool SaveEditedJob(TQueueStore& Store, const TQueueJob& Job);
    void WatchQueue();
    // Says in the window what "Add to queue" did.
    void TellQueued(const char* Done);
    QFileSystemWatcher* QueueWatcher = nullptr;
    QTimer* Timer_Queued = nullptr;
    // The history line of a run from the boxes.
    void RecordHistory(const TWorkflowResult& Result, double Seconds);
};
