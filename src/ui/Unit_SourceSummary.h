#pragma once
// What the chosen source holds, under the source box: the summary lines of
// qprobe and a still picture. The probe runs on a thread of its own and
// hands its result back through a dispatcher, so the window never waits;
// a newer source stops an older probe, whose result is then dropped.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTemporaryDir;
class QTimer;
class TQtDispatcher;
struct TSourceProbe;

class TSourceSummary : public QWidget {
    Q_OBJECT

  public:
    explicit TSourceSummary(QWidget* Parent = nullptr);
    ~TSourceSummary() override;

    // Probes Source with AppDirectory's qprobe once the name has rested a
    // moment, so that typing does not start a probe per key. An empty name,
    // or one of no file, shows nothing.
    void SetSource(const QString& Source, const std::string& AppDirectory);

    QLabel* Label_SourceSummary = nullptr;
    QLabel* Image_SourceSummary = nullptr;

  private:
    struct TJob;

    void StartProbe();
    void Show(uint64_t Generation, const TSourceProbe& Probe, const std::string& Picture);
    void ShowNothing();
    void StopJobs(bool Wait);

    QTimer* Debounce = nullptr;
    // Says that a slow read is under way (a script's source indexing).
    QTimer* Timer_Reading = nullptr;
    QString PendingSource;
    std::string PendingAppDirectory;
    // Counts the probes started; a result of any but the last is dropped.
    uint64_t Generation = 0;
    std::unique_ptr<QTemporaryDir> Pictures;
    std::unique_ptr<TQtDispatcher> Dispatcher;
    std::vector<std::shared_ptr<TJob>> Jobs;
};
