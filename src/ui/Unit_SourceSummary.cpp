#include "Unit_SourceSummary.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Unit_QtDispatcher.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_SourceInfo.h"
#include "process/Unit_RunProcess.h"

namespace {

// The picture's box; the still keeps its aspect inside it.
constexpr int PictureWidth = 192;
constexpr int PictureHeight = 108;
constexpr int RestMs = 300;
// Most sources answer well within this; only a longer read is announced.
constexpr int ReadingNoticeMs = 500;

} // namespace

struct TSourceSummary::TJob {
    std::thread Worker;
    TRunProcess Runner;
    std::atomic<bool> Stopped{false};
    std::atomic<bool> Done{false};
};

TSourceSummary::TSourceSummary(QWidget* Parent)
    : QWidget(Parent), Dispatcher(std::make_unique<TQtDispatcher>()) {
    setObjectName("SourceSummary");
    Image_SourceSummary = new QLabel(this);
    Image_SourceSummary->setObjectName("Image_SourceSummary");
    Image_SourceSummary->setAlignment(Qt::AlignCenter);
    Label_SourceSummary = new QLabel(this);
    Label_SourceSummary->setObjectName("Label_SourceSummary");
    Label_SourceSummary->setTextFormat(Qt::PlainText);
    Label_SourceSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label_SourceSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_SourceSummary->setWordWrap(true);
    auto* Layout = new QHBoxLayout(this);
    // Apart from the output label below, as the empty row kept it.
    Layout->setContentsMargins(0, 2, 0, 6);
    Layout->addWidget(Image_SourceSummary, 0, Qt::AlignTop);
    Layout->addWidget(Label_SourceSummary, 1);
    Debounce = new QTimer(this);
    Debounce->setSingleShot(true);
    Debounce->setInterval(RestMs);
    connect(Debounce, &QTimer::timeout, this, &TSourceSummary::StartProbe);
    Timer_Reading = new QTimer(this);
    Timer_Reading->setSingleShot(true);
    Timer_Reading->setInterval(ReadingNoticeMs);
    connect(Timer_Reading, &QTimer::timeout, this, [this] {
        Label_SourceSummary->setText("Reading the source... (a script's source filter may be "
                                     "indexing its file first)");
        Image_SourceSummary->clear();
        Image_SourceSummary->hide();
        show();
    });
    ShowNothing();
}

TSourceSummary::~TSourceSummary() {
    StopJobs(true);
}

void TSourceSummary::SetSource(const QString& Source, const std::string& AppDirectory) {
    PendingSource = Source.trimmed();
    PendingAppDirectory = AppDirectory;
    Debounce->start();
}

// Stops the running probes; with Wait, also until their threads have ended.
// Without, only the threads already done are joined.
void TSourceSummary::StopJobs(bool Wait) {
    for (const std::shared_ptr<TJob>& Job : Jobs) {
        Job->Stopped = true;
        Job->Runner.Abort(1, false);
    }
    std::erase_if(Jobs, [Wait](const std::shared_ptr<TJob>& Job) {
        // An abort can come just before the child starts: try again.
        while (Wait && !Job->Done) {
            Job->Runner.Abort(1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!Job->Done)
            return false;
        Job->Worker.join();
        return true;
    });
}

void TSourceSummary::StartProbe() {
    StopJobs(false);
    const uint64_t Current = ++Generation;
    const std::string Source = PendingSource.toStdString();
    // Without qprobe (a program folder of an older build) there is nothing
    // to say about any source.
    const QString Tool = QString::fromStdString(ToolPath(PendingAppDirectory, "qprobe"));
    if (Source.empty() || !QFileInfo(PendingSource).isFile() || !QFileInfo(Tool).isExecutable()) {
        ShowNothing();
        return;
    }
    Timer_Reading->start();
    if (!Pictures)
        Pictures = std::make_unique<QTemporaryDir>();
    const std::string Picture =
        Pictures->isValid() ? Pictures->filePath(QString("still-%1.png").arg(Current)).toStdString()
                            : std::string();
    auto Job = std::make_shared<TJob>();
    Job->Worker =
        std::thread([this, Job, Current, Source, Picture, AppDirectory = PendingAppDirectory] {
            if (!Job->Stopped) {
                const TSourceProbe Probe =
                    ReadSourceInfo(AppDirectory, Source, Picture, &Job->Runner);
                if (!Job->Stopped)
                    Dispatcher->RunLater(
                        [this, Current, Probe, Picture] { Show(Current, Probe, Picture); });
            }
            Job->Done = true;
        });
    Jobs.push_back(std::move(Job));
}

void TSourceSummary::ShowNothing() {
    Timer_Reading->stop();
    Label_SourceSummary->clear();
    Image_SourceSummary->clear();
    Image_SourceSummary->hide();
    hide();
}

void TSourceSummary::Show(uint64_t Of, const TSourceProbe& Probe, const std::string& Picture) {
    if (Of != Generation) {
        std::remove(Picture.c_str());
        return;
    }
    StopJobs(false);
    Timer_Reading->stop();
    QStringList Lines;
    if (Probe.Read)
        for (const std::string& Line : SummaryLines(Probe.Info))
            Lines << QString::fromStdString(Line);
    else
        Lines << QString::fromStdString(Probe.Error);
    Label_SourceSummary->setText(Lines.join('\n'));
    const QPixmap Still(QString::fromStdString(Picture));
    std::remove(Picture.c_str());
    if (Probe.Read && !Still.isNull()) {
        Image_SourceSummary->setPixmap(Still.scaled(PictureWidth, PictureHeight,
                                                    Qt::KeepAspectRatio, Qt::SmoothTransformation));
        Image_SourceSummary->show();
    } else {
        Image_SourceSummary->clear();
        Image_SourceSummary->hide();
    }
    show();
}
