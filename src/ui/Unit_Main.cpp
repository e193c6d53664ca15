#include "Unit_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "Unit_Application.h"
#include "Unit_LauncherEntry.h"
#include "Unit_LinkLabel.h"
#include "Unit_QueueForm.h"
#include "Unit_SourceSummary.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_IndexCache.h"
#include "encode/Unit_PreRunCheck.h"
#include "encode/Unit_X264Options.h"
#include "support/Brennvale_Kernel.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_BuildInfo.h"
#include "support/Unit_InstallLayout.h"
#include "support/Unit_Text.h"

namespace {

constexpr const char* DesignCaption = "Quellmark";
constexpr int HintPauseMs = 250;
// Characters per hint line; wider hints are hard to read.
constexpr size_t HintWidth = 60;

const char* const Hints[] = {
    "Here you can choose the source: a video file or an Avisynth script. Click the '...' button "
    "to choose a file, or drop one on the window.",
    "Here you can choose the output file: Matroska (.mkv), MP4 (.mp4), Flash Video (.flv) or "
    "raw H.264 data (.264). Click the '...' button to choose a file.",
    "This option selects the Rate Control mode. If you need to hit a specific bitrate/size, then "
    "2-Pass is highly recommended. Otherwise CRF (Constant Rate Factor) should be used.",
    "This option selects the Quantizer/CRF value. A lower value results in better quality and "
    "bigger file, a higher value results in worse quality and smaller file.",
    "This option controls the target bitrate. The chosen bitrate directly correlates with the "
    "resulting file size and quality.",
    "This option allows to control Quality -vs- Speed of the x264 encoder. Slower presets produce "
    "better quality at same bitrate/size (and vice versa).",
    "This option allows to tune the x264 encoder for a specific type of source, e.g. Film -vs- "
    "Anime.",
    "This option allows to enforce a specific H.264 profile. The \"High\" profile is least "
    "restrictive and therefore recommended.",
    "Here you can enter custom x264 parameters. Click 'Show Help Screen' for x264's options. "
    "Before the run, x264 itself checks them, and options that Quellmark sets (such as the "
    "output) are refused.",
    "Shows the full help of the x264 encoder, with every option that it accepts.",
    "Opens the manual of this program.",
    "Runs test encodes of the chosen script on both script routes (x264 reading it itself, and "
    "avs2yuv | pipebuf | x264 with several pipe-buffer sizes) and reports their speed. The "
    "output file is not written.",
    "Checks your choices and starts the encode. Pressing Enter in the file or parameter boxes "
    "does the same.",
};

// Qt takes the tool-tip delay from the style; the whole application shares
// it, as it shares one hint pause on the original platform.
class THintStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == SH_ToolTip_WakeUpDelay)
            return HintPauseMs;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

void UseHintPause() {
    if (dynamic_cast<THintStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new THintStyle(QApplication::style()->name()));
}

// Widths and gaps in design pixels, grown with the font: the design's
// 8-point font is 13 pixels high.
int Scaled(const QWidget* Widget, int DesignPixels) {
    return DesignPixels * std::max(13, Widget->fontMetrics().height()) / 13;
}

QLabel* MakeLabel(const char* Name, const char* Text, QWidget* Buddy) {
    auto* Label = new QLabel(QString::fromUtf8(Text));
    Label->setObjectName(Name);
    Label->setBuddy(Buddy);
    return Label;
}

template <std::size_t Size>
QComboBox* MakeList(const char* Name, const std::array<std::string_view, Size>& Items, int Index) {
    auto* List = new QComboBox;
    List->setObjectName(Name);
    for (std::string_view Item : Items)
        List->addItem(QString::fromUtf8(Item.data(), static_cast<qsizetype>(Item.size())));
    List->setCurrentIndex(Index);
    return List;
}

QPushButton* MakeButton(const char* Name, const char* Text) {
    auto* Button = new QPushButton(QString::fromUtf8(Text));
    Button->setObjectName(Name);
    return Button;
}

// "...": as narrow as its text allows, not as wide as a dialog button.
class TBrowseButton : public QPushButton {
  public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override {
        const QSize Normal = QPushButton::sizeHint();
        const int Narrow = fontMetrics().horizontalAdvance(text()) + 2 * fontMetrics().height();
        return {std::min(Normal.width(), Narrow), Normal.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QPushButton* MakeBrowseButton(const char* Name) {
    auto* Button = new TBrowseButton("...");
    Button->setObjectName(Name);
    return Button;
}

QLineEdit* MakeFileEdit(const char* Name, const char* Placeholder) {
    auto* Edit = new QLineEdit;
    Edit->setObjectName(Name);
    Edit->setPlaceholderText(QString::fromUtf8(Placeholder));
    // Room for a long path at any font, as the design's 561 pixels give.
    Edit->setMinimumWidth(Edit->fontMetrics().averageCharWidth() * 80);
    return Edit;
}

TLinkLabel* MakeLink(const char* Name, const char* Text) {
    auto* Link = new TLinkLabel(QString::fromUtf8(Text));
    Link->setObjectName(Name);
    return Link;
}

QGroupBox* MakeGroup(const char* Name, const char* Caption) {
    auto* Group = new QGroupBox(QString::fromUtf8(Caption));
    Group->setObjectName(Name);
    return Group;
}

// Three equal columns of a label above its field, as the design's rate
// control and basic option rows have them.
void MakeColumns(QGroupBox* Group, std::initializer_list<std::pair<QLabel*, QWidget*>> Cells) {
    auto* Grid = new QGridLayout(Group);
    Grid->setHorizontalSpacing(Scaled(Group, 39));
    Grid->setVerticalSpacing(Scaled(Group, 3));
    int Column = 0;
    for (const auto& [Label, Field] : Cells) {
        Grid->addWidget(Label, 0, Column);
        Grid->addWidget(Field, 1, Column);
        Grid->setColumnStretch(Column, 1);
        ++Column;
    }
}

QString BuildDateCaption() {
    return QStr("Quellmark " + BuildVersion() + " (Built: " + BuildDate() + ")");
}

// The probe's library handle, freed on every way out.
class TLibraryHandle {
  public:
    explicit TLibraryHandle(const std::string& FileName) { LoadLibraryOnce(Handle, FileName); }
    ~TLibraryHandle() { FreeLibraryOnce(Handle); }
    TLibraryHandle(const TLibraryHandle&) = delete;
    TLibraryHandle& operator=(const TLibraryHandle&) = delete;
    void* Get() const { return Handle; }

  private:
    void* Handle = nullptr;
};

// The program folder's library wins over one the loader finds, as on the
// original platform; the first that loads decides.
bool AvisynthUsable(const std::string& AppDirectory) {
    const std::string Name = "libavisynth.so";
    TLibraryHandle Library(AppDirectory + PathDelim + Name);
    if (Library.Get() != nullptr) {
        void* Proc = nullptr;
        GetProcOnce(Library.Get(), "CreateScriptEnvironment", Proc);
        return Proc != nullptr;
    }
    TLibraryHandle Found(Name);
    void* Proc = nullptr;
    GetProcOnce(Found.Get(), "CreateScriptEnvironment", Proc);
    return Proc != nullptr;
}

} // namespace

TForm_Main::TForm_Main(QWidget* Parent) : QWidget(Parent) {
    FormCreate();
}

void TForm_Main::FormCreate() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* Content = new QVBoxLayout;
    Content->setContentsMargins(Scaled(this, 8), Scaled(this, 8), Scaled(this, 8), 0);
    Content->setSpacing(Scaled(this, 7));
    Content->addWidget(CreateInputOutput());
    Content->addWidget(CreateRateControl());
    Content->addWidget(CreateBasicOptions());
    Content->addWidget(CreateAdvancedOptions());
    // The separator runs across the whole width, as the design's does.
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, Scaled(this, 8));
    Layout->setSpacing(Scaled(this, 7));
    Layout->addLayout(Content);
    Layout->addStretch(1);
    Layout->addWidget(CreateSeparator());
    Layout->addLayout(CreateBottomRow());
    Notifier = new TDesktopNotifier(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    SetHints();
    SetTabOrder();
    ConnectHandlers();
    LetEnterPressButtons(this);

    FirstActivation = true;
    Label_Date->setText(BuildDateCaption());
    ApplyScriptRoute(KernelIs64Bit());
    AppDirectory = GetAppDirectory();
    AppDataDirectory = GetUserFolder(TUserFolder::Config);
    MoveOldSettings(GetSpecialFolder(CSIDL_APPDATA), AppDataDirectory);
    LoadSettings(SettingsFile());
    CleanIndexCache(GetUserFolder(TUserFolder::Cache));
    WatchQueue();
    resize(sizeHint());
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    KeepInsideScreen(this);
}

QGroupBox* TForm_Main::CreateInputOutput() {
    // Empty at the first start: names of files that do not exist would
    // only mislead.
    QGroupBox* Group = MakeGroup("GroupBox1", " Input / Output ");
    Edit_Source = MakeFileEdit("Edit_Source", SourceBoxHint);
    Button_Source = MakeBrowseButton("Button_Source");
    Edit_Output = MakeFileEdit("Edit_Output", OutputBoxHint);
    Button_Output = MakeBrowseButton("Button_Output");
    CBox_Audio = MakeList("CBox_Audio", AudioModes, amKeep);
    auto* Grid = new QGridLayout(Group);
    Grid->setVerticalSpacing(Scaled(Group, 3));
    Grid->addWidget(MakeLabel("Label1", "&Source media file -or- Avisynth script:", Edit_Source),
                    0, 0, 1, 2);
    Grid->addWidget(Edit_Source, 1, 0);
    Grid->addWidget(Button_Source, 1, 1);
    Grid->setRowMinimumHeight(2, Scaled(Group, 8));
    SourceSummary = new TSourceSummary(Group);
    Grid->addWidget(SourceSummary, 2, 0, 1, 5);
    connect(Edit_Source, &QLineEdit::textChanged, SourceSummary,
            [this](const QString& Source) { SourceSummary->SetSource(Source, AppDirectory); });
    Grid->addWidget(MakeLabel("Label2", "&Output H.264 video file:", Edit_Output), 3, 0, 1, 2);
    Grid->addWidget(Edit_Output, 4, 0);
    Grid->addWidget(Button_Output, 4, 1);
    Grid->addWidget(MakeLabel("Label_Audio", "&Audio:", CBox_Audio), 3, 2);
    Grid->addWidget(CBox_Audio, 4, 2);
    // Empty: every track, or none with Audio "None".
    Edit_AudioTracks = new QLineEdit;
    Edit_AudioTracks->setObjectName("Edit_AudioTracks");
    Edit_AudioTracks->setPlaceholderText("keep");
    Edit_AudioTracks->setToolTip("keep, first, or languages such as ger,eng");
    Edit_SubtitleTracks = new QLineEdit;
    Edit_SubtitleTracks->setObjectName("Edit_SubtitleTracks");
    Edit_SubtitleTracks->setPlaceholderText("as Audio");
    Edit_SubtitleTracks->setToolTip("keep, none, or languages such as ger,eng");
    auto* Tracks = new QHBoxLayout;
    Tracks->addWidget(MakeLabel("Label_AudioTracks", "Trac&ks:", Edit_AudioTracks));
    Tracks->addWidget(Edit_AudioTracks, 1);
    Tracks->addWidget(MakeLabel("Label_SubtitleTracks", "Subtit&les:", Edit_SubtitleTracks));
    Tracks->addWidget(Edit_SubtitleTracks, 1);
    Grid->addLayout(Tracks, 5, 0, 1, 3);
    Grid->setColumnStretch(0, 1);
    return Group;
}

QGroupBox* TForm_Main::CreateRateControl() {
    QGroupBox* Group = MakeGroup("GroupBox2", " Rate Control ");
    CBox_RCMode = MakeList("CBox_RCMode", RateControlModes, rcCRF);
    CBox_RCQuant = new QDoubleSpinBox;
    CBox_RCQuant->setObjectName("CBox_RCQuant");
    CBox_RCQuant->setRange(QuantizerRange.Minimum, QuantizerRange.Maximum);
    CBox_RCQuant->setDecimals(2);
    CBox_RCQuant->setSingleStep(QuantizerRange.Step);
    CBox_RCQuant->setValue(QuantizerRange.Default);
    CBox_RCBitrate = new QSpinBox;
    CBox_RCBitrate->setObjectName("CBox_RCBitrate");
    CBox_RCBitrate->setRange(static_cast<int>(BitrateRange.Minimum),
                             static_cast<int>(BitrateRange.Maximum));
    CBox_RCBitrate->setSingleStep(static_cast<int>(BitrateRange.Step));
    CBox_RCBitrate->setValue(static_cast<int>(BitrateRange.Default));
    MakeColumns(Group, {{MakeLabel("Label4", "&Mode:", CBox_RCMode), CBox_RCMode},
                        {MakeLabel("Label5", "&Quantizer/CRF:", CBox_RCQuant), CBox_RCQuant},
                        {MakeLabel("Label6", "Target B&itrate (kbit/s):", CBox_RCBitrate),
                         CBox_RCBitrate}});
    return Group;
}

QGroupBox* TForm_Main::CreateBasicOptions() {
    QGroupBox* Group = MakeGroup("GroupBox3", " Basic Encoder Options");
    CBox_Preset = MakeList("CBox_Preset", Presets, DefaultPreset);
    CBox_Tune = MakeList("CBox_Tune", Tunings, DefaultTuning);
    CBox_Profile = MakeList("CBox_Profile", Profiles, DefaultProfile);
    MakeColumns(Group, {{MakeLabel("Label7", "&Preset:", CBox_Preset), CBox_Preset},
                        {MakeLabel("Label8", "&Tuning:", CBox_Tune), CBox_Tune},
                        {MakeLabel("Label9", "P&rofile:", CBox_Profile), CBox_Profile}});
    return Group;
}

QGroupBox* TForm_Main::CreateAdvancedOptions() {
    QGroupBox* Group = MakeGroup("GroupBox4", " Advanced Options ");
    Edit_Params = new QComboBox;
    Edit_Params->setObjectName("Edit_Params");
    Edit_Params->setEditable(true);
    Edit_Params->setCompleter(nullptr);
    Edit_Params->setInsertPolicy(QComboBox::NoInsert);
    Edit_Params->setEditText(QString());
    Label_Help = MakeLink("Label_Help", "Show Help Screen");
    // Always shown as a link, in the palette's colour for one.
    QFont HelpFont = Label_Help->font();
    HelpFont.setUnderline(true);
    Label_Help->setFont(HelpFont);
    QPalette HelpColours = Label_Help->palette();
    HelpColours.setColor(QPalette::WindowText, HelpColours.color(QPalette::Link));
    Label_Help->setPalette(HelpColours);
    Button_Help = MakeButton("Button_Help", "Help");
    Button_Help->setShortcut(QKeySequence::HelpContents);
    auto* Grid = new QGridLayout(Group);
    Grid->setVerticalSpacing(Scaled(Group, 3));
    Grid->addWidget(MakeLabel("Label3", "&Custom x264 parameters:", Edit_Params), 0, 0);
    Grid->addWidget(Label_Help, 0, 1, Qt::AlignRight | Qt::AlignBottom);
    Grid->addWidget(Edit_Params, 1, 0, 1, 2);
    Grid->addWidget(Button_Help, 1, 2);
    Grid->setColumnStretch(0, 1);
    return Group;
}

QFrame* TForm_Main::CreateSeparator() {
    auto* Bevel = new QFrame;
    Bevel->setObjectName("Bevel1");
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    return Bevel;
}

QHBoxLayout* TForm_Main::CreateBottomRow() {
    Label_Date = MakeLink("Label_Date", "YYYY-MM-DD");
    QFont DateFont = Label_Date->font();
    DateFont.setBold(true);
    Label_Date->setFont(DateFont);
    Button_Benchmark = MakeButton("Button_Benchmark", "Benchmark");
    Button_Start = MakeButton("Button_Start", "Start!");
    Button_Queue = MakeButton("Button_Queue", "Queue...");
    Button_AddToQueue = MakeButton("Button_AddToQueue", "Add to queue");
    Button_CancelEdit = MakeButton("Button_CancelEdit", "Cancel edit");
    Button_CancelEdit->setVisible(false);
    Label_Queued = new QLabel;
    Label_Queued->setObjectName("Label_Queued");
    auto* Row = new QHBoxLayout;
    Row->setContentsMargins(Scaled(this, 8), 0, Scaled(this, 8), 0);
    Row->setSpacing(Scaled(this, 7));
    Row->addWidget(Label_Date);
    Row->addStretch(1);
    Row->addWidget(Label_Queued);
    Row->addWidget(Button_Queue);
    Row->addWidget(Button_CancelEdit);
    Row->addWidget(Button_AddToQueue);
    Row->addWidget(Button_Benchmark);
    Row->addWidget(Button_Start);
    return Row;
}

void TForm_Main::SetHints() {
    QWidget* const Hinted[] = {Edit_Source,  Edit_Output,    CBox_RCMode, CBox_RCQuant,
                               CBox_RCBitrate, CBox_Preset,  CBox_Tune,   CBox_Profile,
                               Edit_Params,  Label_Help,     Label_Date,  Button_Benchmark,
                               Button_Start};
    for (size_t I = 0; I < std::size(Hinted); ++I)
        Hinted[I]->setToolTip(QStr(WrapWords(Hints[I], HintWidth)));
    Button_Source->setToolTip("Browse");
    Button_Output->setToolTip("Browse");
    Button_Queue->setToolTip("Shows the queue of jobs to run one after another.");
    Button_Help->setToolTip("Opens Quellmark's manual (F1).");
    Button_AddToQueue->setToolTip(
        "Adds the source, output and settings above to the queue as a job.");
    Button_CancelEdit->setToolTip("Leaves the queued job as it was.");
    CBox_Audio->setToolTip(QStr(WrapWords(
        "Keep copies the audio tracks, subtitles and chapters of a source media file into the "
        "output file after the encode, as far as its container can hold them. None writes the "
        "video only.",
        HintWidth)));
    for (QWidget* Control : Hinted)
        Control->installEventFilter(this);
    Button_Source->installEventFilter(this);
    Button_Output->installEventFilter(this);
}

void TForm_Main::SetTabOrder() {
    // The bottom row from the right, as the design begins, then the boxes.
    QWidget* const Order[] = {
        Button_Start,     Button_Benchmark,    Button_AddToQueue, Button_CancelEdit, Button_Queue,
        Edit_Source,      Edit_Output,         Button_Source,     Button_Output,     CBox_Audio,
        Edit_AudioTracks, Edit_SubtitleTracks, CBox_RCMode,       CBox_RCQuant,      CBox_RCBitrate,
        CBox_Preset,      CBox_Tune,           CBox_Profile,      Edit_Params,       Label_Help,
        Button_Help,      Label_Date};
    for (size_t I = 1; I < std::size(Order); ++I)
        setTabOrder(Order[I - 1], Order[I]);
    // The ring is right, but Qt starts it at the first control after the
    // window itself: point the first showing at the first control.
    Button_Start->setFocus();
}

void TForm_Main::ConnectHandlers() {
    // activated: the user's choice only, not a change made by the program.
    connect(CBox_RCMode, &QComboBox::activated, this, [this] { CBox_RCModeChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Button_Source, &QPushButton::clicked, this, [this] { Button_SourceClick(); });
    connect(Button_Output, &QPushButton::clicked, this, [this] { Button_OutputClick(); });
    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_Benchmark, &QPushButton::clicked, this, [this] { Button_BenchmarkClick(); });
    connect(Button_Queue, &QPushButton::clicked, this, [this] { Button_QueueClick(); });
    connect(Button_AddToQueue, &QPushButton::clicked, this, [this] {
        // The count was shown as the add was told.
        if (AddToQueue(QueueWindow()->Store()))
            QueueNews.Changed();
    });
    connect(Button_CancelEdit, &QPushButton::clicked, this, [this] { EndEditJob(); });
    Label_Help->OnClick = [this] { Label_HelpClick(); };
    Label_Date->OnClick = [this] { Label_DateClick(); };
    connect(Button_Help, &QPushButton::clicked, this, [this] { Label_DateClick(); });
    // Enter in a box starts as "Start!" does; the window is no dialog, so
    // it has no default button to do it.
    for (QLineEdit* Box : {Edit_Source, Edit_Output, Edit_Params->lineEdit()})
        connect(Box, &QLineEdit::returnPressed, this, [this] { Button_StartClick(); });
    // A name typed into the output box is the user's own choice.
    connect(Edit_Output, &QLineEdit::textEdited, this, [this] { OutputChosen = true; });
    // Focus changes and the date label's mouse and key events arrive in
    // eventFilter.
    CBox_RCBitrate->installEventFilter(this);
    Edit_Params->installEventFilter(this);
    Label_Date->installEventFilter(this);
}

bool TForm_Main::QuantIsFloat() const {
    return CBox_RCQuant->decimals() > 0;
}

void TForm_Main::ApplyScriptRoute(bool Pipe) {
    UsesPipeRoute = Pipe;
    // Both modes run the same x264 here: the title has nothing to tell.
    setWindowTitle(QString::fromUtf8(DesignCaption));
}

std::string TForm_Main::SettingsFile() const {
    return AppDataDirectory + PathDelim + SettingsFileName;
}

void TForm_Main::FormShow() {
    UseHintPause();
    SetApplicationTitle("Quellmark");
    Button_Benchmark->setEnabled(UsesPipeRoute && !QueueIsRunning);
    setAcceptDrops(true);
    CBox_RCModeChange();
}

void TForm_Main::FormActivate() {
    if (!FirstActivation)
        return;
    if (!AvisynthUsable(AppDirectory)) {
        ShowMessageBox(this,
                       "Unable to load the Avisynth library (libavisynth.so).\nIt belongs in "
                       "Quellmark's program folder: please reinstall Quellmark, or install "
                       "AviSynth+ for Linux, and then try again!",
                       "Avisynth Error", MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST);
        Terminating = true;
        // exit, not quit: quit would close the windows and so save.
        QCoreApplication::exit(0);
    }
    FirstActivation = false;
    if (!Terminating)
        OfferToResumeQueue();
}

void TForm_Main::FormClose() {
    SaveSettings(SettingsFile());
}

void TForm_Main::CBox_RCModeChange() {
    const int Mode = CBox_RCMode->currentIndex();
    CBox_RCQuant->setEnabled(!IsBitrateMode(TRCMode(Mode)));
    CBox_RCBitrate->setEnabled(!CBox_RCQuant->isEnabled());
    if (Mode == rcCRF && !QuantIsFloat()) {
        CBox_RCQuant->setDecimals(2);
    } else if (Mode == rcQP && QuantIsFloat()) {
        // nearbyint rounds halves to the even neighbour.
        const double Rounded = std::nearbyint(CBox_RCQuant->value());
        CBox_RCQuant->setDecimals(0);
        CBox_RCQuant->setValue(Rounded);
    }
}

void TForm_Main::CBox_RCBitrateExit() {
    CBox_RCBitrate->interpretText();
    CBox_RCBitrate->setValue(std::max(MinimumBitrate, CBox_RCBitrate->value()));
}

void TForm_Main::Edit_ParamsEnter() {
    Timer1->start();
}

void TForm_Main::Timer1Timer() {
    Timer1->stop();
    QLineEdit* Line = Edit_Params->lineEdit();
    if (Line->hasSelectedText())
        Line->setCursorPosition(Line->selectionStart());
}

void TForm_Main::Label_DateClick() {
    const std::string Manual = ManualFile(AppDirectory);
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QStr(Manual))))
        return;
    ShowMessageBox(this,
                   "Sorry, no web browser could open the manual. You can find it here:\n" +
                       Manual,
                   "Manual", MB_ICONINFORMATION | MB_TOPMOST);
}

void TForm_Main::Label_DateMouseEnter() {
    ShowDateAsLink(true);
}

void TForm_Main::Label_DateMouseLeave() {
    // The keyboard focus keeps the look that shows where Enter acts.
    ShowDateAsLink(Label_Date->hasFocus());
}

void TForm_Main::ShowDateAsLink(bool Lit) {
    QFont Font = Label_Date->font();
    Font.setUnderline(Lit);
    Label_Date->setFont(Font);
    // The palette's colours, so that a dark theme stays readable.
    const QPalette Theme = QApplication::palette(Label_Date);
    QPalette Colours = Label_Date->palette();
    Colours.setColor(QPalette::WindowText,
                     Theme.color(Lit ? QPalette::Link : QPalette::WindowText));
    Label_Date->setPalette(Colours);
}

void TForm_Main::DateLabelEvent(QEvent* Event) {
    switch (Event->type()) {
    case QEvent::Enter:
        Label_DateMouseEnter();
        break;
    case QEvent::Leave:
        Label_DateMouseLeave();
        break;
    case QEvent::FocusIn:
        ShowDateAsLink(true);
        break;
    case QEvent::FocusOut:
        ShowDateAsLink(Label_Date->underMouse());
        break;
    default:
        break;
    }
}

bool TForm_Main::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(Event);
}

void TForm_Main::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The window system's own showings (restoring from the taskbar) are no
    // new showing of the window.
    if (Event->spontaneous())
        return;
    if (!LauncherNoticed) {
        LauncherNoticed = true;
        ConnectLauncherEntry();
    }
    FormShow();
}

void TForm_Main::closeEvent(QCloseEvent* Event) {
    // The queue's run lives in this window's handler: it must end first.
    if (QueueIsRunning && !Terminating) {
        ShowMessageBox(this,
                       "The queue is still running. Abort it in the progress window, or let it "
                       "finish, before closing Quellmark.",
                       "Queue", MB_OK | MB_ICONWARNING | MB_TOPMOST);
        Event->ignore();
        return;
    }
    if (!Terminating)
        FormClose();
    Event->accept();
}

bool TForm_Main::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type Type = Event->type();
    auto* Control = static_cast<QWidget*>(Watched);
    if (Type == QEvent::ToolTip && !Control->toolTip().isEmpty()) {
        // Kept until the mouse leaves the control.
        QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Control->toolTip(),
                           Control, QRect(), std::numeric_limits<int>::max());
        return true;
    }
    if (Watched == CBox_RCBitrate && Type == QEvent::FocusOut) {
        // Leaving the window or opening a menu keeps the focus in the box.
        const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
        if (Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason)
            CBox_RCBitrateExit();
    } else if (Watched == Edit_Params && Type == QEvent::FocusIn) {
        Edit_ParamsEnter();
    } else if (Watched == Label_Date) {
        DateLabelEvent(Event);
    }
    return QWidget::eventFilter(Watched, Event);
}
