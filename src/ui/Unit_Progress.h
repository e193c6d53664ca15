#pragma once
// The progress window: runs one encoder job modally and shows its header,
// log, status, percentage and outcome, with suspend, resume and abort.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Unit_QtDispatcher.h"
#include "Unit_Win7Taskbar.h"
#include "encode/Unit_Encode.h"
#include "encode/Unit_EncodeJob.h"

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class TLogListBox;

// Puts an LF after every 128th character, so that long lines fit a hint.
std::string WrapForHint(const std::string& Line);

class TForm_Progress : public QDialog {
  public:
    explicit TForm_Progress(QWidget* Parent = nullptr);
    ~TForm_Progress() override;

    // Shows the window modally and runs Job; returns the last log line once
    // the window has closed, or "" at once when it is already visible.
    std::string RunJob(const TEncodeJob& Job, bool AutoClose, const std::string& JobTitle,
                       bool AllowSuspend);
    bool JobSucceeded() const { return Succeeded; }
    // The last run ended because the user aborted it.
    bool JobAborted() const { return Aborted; }

    void ShowProgress(int32_t Percent);
    void EncoderTerminated();

    // Handlers, public so that they can be driven like the user would.
    void Timer_StartTimer();
    void Timer_CloseTimer();
    void Button_PauseClick();
    void Button_ResumeClick();
    void Button_MinimizeClick();
    void CopytoClipbaord1Click();
    void FormClick();

    bool RunFinished = false;
    // Runs on each new encoder before it starts; lets a caller point the
    // encoder's folders elsewhere.
    std::function<void(TEncode& Encoder)> EncoderSetup;
    // Makes the encoder of a run when set (a TEncode otherwise), so that a
    // caller can run an encoder of its own kind.
    using TEncoderFactory = std::function<std::unique_ptr<TEncode>(
        const TEncodeJob& Job, TUiDispatcher& Dispatcher, TTextSink LogList, TTextSink StatusLine,
        TProgressCallback Progress)>;
    TEncoderFactory MakeEncoder;
    TEncode* Encoder() const { return EncoderThread.get(); }

    QProgressBar* ProgressBar = nullptr;
    TLogListBox* List_LogFile = nullptr;
    QLineEdit* Edit_Status = nullptr;
    QPushButton* Button_Minimize = nullptr;
    QPushButton* Button_Resume = nullptr;
    QPushButton* Button_Pause = nullptr;
    QTimer* Timer_Start = nullptr;
    QTimer* Timer_Close = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* CopytoClipbaord1 = nullptr;
    TImageList ImageList;

  protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Escape must ask like the close button does.
    void reject() override;

  private:
    void CreateControls();
    void PlaceControls();
    void FormShow();
    bool FormCloseQuery();
    void AskToAbort();
    void AddHeaderLines();
    void StartEncoder();
    void ShowOutcome();
    void FinishOutcome(const char* Suffix, int32_t Overlay, const char* OverlayText,
                       const char* Text, const char* Caption, uint32_t Icon);
    void AddLogLine(const std::string& Line);
    void SetStatusText(const std::string& Text);
    void List_LogFileAddString(const QString& Line);
    void List_LogFileClick();
    void BringToFront(QPushButton* Button);
    void AbandonRun();

    TQtDispatcher Dispatcher;
    std::unique_ptr<TEncode> EncoderThread;
    TEncodeJob Job;
    bool AutoClose = false;
    std::string JobTitle;
    bool AllowSuspend = false;
    bool Succeeded = false;
    bool Aborted = false;
    uint64_t RunNumber = 0;
};
