#include "Unit_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Unit_Application.h"
#include "Unit_Win7Taskbar.h"
#include "encode/Unit_EncoderArgs.h"
#include "support/Brennvale_Toolz.h"

static_assert(BuildYear * 10000 + BuildMonth * 100 + BuildDay == ReleaseStamp,
              "the date label and the index keys name the same release");

namespace {

constexpr const char* DesignCaption = "Quellmark";
constexpr int HintPauseMs = 250;

const char* const Hints[] = {
    "Here you can choose the input file. Only Avisynth scripts are supported as input. Click the "
    "'Browse' button to choose a file!",
    "Here you can choose the output file. This can be either a MKV file, a MP4 file or \"raw\" "
    "H.264 data. Click the 'Browse' button to choose a file!",
    "This option selects the Rate Control mode. If you need to hit a specific bitrate/size, then "
    "2-Pass is highly recommended. Otherwise CRF (Constant Rate Factor) should be used!",
    "This options selects the Quantizer/CRF value. A lower value results in better quality and "
    "bigger file, a higher value results in worse quality and smaller file.",
    "This options controls the target bitrate. The chosen bitrate directly correlates with the "
    "resulting filesize and quality!",
    "This option allows to control Quality -vs- Speed of the x264 encoder. Slower presets produce "
    "better quality at same bitrate/size (and vice versa).",
    "This option allows to tune the x264 encoder for a specific type of source, e.g. Film -vs- "
    "Anime.",
    "This option allows to enforce a specific H.264 profile. The \"High\" profile is least "
    "restrictive and therefore recommended.",
    "Here you can enter custom x264 parameters. Click 'Show Help Screen' for details. Be aware "
    "that custom commands won't be checked!",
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

QLabel* MakeLabel(QWidget* Parent, const char* Text, int Left, int Top) {
    auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
    Label->move(Left, Top);
    Label->adjustSize();
    return Label;
}

QComboBox* MakeList(QWidget* Parent, const QRect& Place, const QStringList& Items, int Index) {
    auto* List = new QComboBox(Parent);
    List->setGeometry(Place);
    List->addItems(Items);
    List->setCurrentIndex(Index);
    return List;
}

QPushButton* MakeButton(QWidget* Parent, const char* Text, const QRect& Place) {
    auto* Button = new QPushButton(QString::fromUtf8(Text), Parent);
    Button->setGeometry(Place);
    return Button;
}

QLineEdit* MakeFileEdit(QWidget* Parent, const QString& Text, int Top) {
    auto* Edit = new QLineEdit(Text, Parent);
    Edit->setGeometry(16, Top, 561, 21);
    Edit->setReadOnly(true);
    // The Browse button sits on the edit's right end.
    Edit->setTextMargins(0, 0, 36, 0);
    return Edit;
}

QString BuildDateCaption() {
    char Caption[64];
    std::snprintf(Caption, sizeof Caption, "by Kestrin_Brennvale (Built: %.4d-%.2d-%.2d)",
                  int(BuildYear), int(BuildMonth), int(BuildDay));
    return QString::fromUtf8(Caption);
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
    QFont Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    Font.setStyleHint(QFont::SansSerif);
    Font.setPointSize(8);
    setFont(Font);
    setFixedSize(609, 458);
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());

    CreateInputOutput();
    CreateRateControl();
    CreateBasicOptions();
    CreateAdvancedOptions();
    CreateBottomRow();
    SetHints();
    SetTabOrder();
    ConnectHandlers();

    FirstActivation = true;
    Label_Date->setText(BuildDateCaption());
    Label_Date->adjustSize();
    ApplyBitMode(IsRunningOnWow64());
    AppDirectory = GetAppDirectory();
    AppDataDirectory = GetSpecialFolder(CSIDL_APPDATA);
    LoadSettings(SettingsFile());
}

void TForm_Main::CreateInputOutput() {
    std::string Home = StdStr(QDir::homePath());
    // Without a home Qt answers "/": the design names then sit in the root.
    while (!Home.empty() && Home.back() == PathDelim)
        Home.pop_back();
    GroupBox1 = new QGroupBox(" Input / Output ", this);
    GroupBox1->setGeometry(8, 8, 593, 129);
    Label1 = MakeLabel(GroupBox1, "Source media file -or- Avisynth script:", 16, 24);
    Edit_Source = MakeFileEdit(GroupBox1, QStr(Home + PathDelim + "Input.avs"), 40);
    Button_Source = MakeButton(GroupBox1, "...", QRect(543, 41, 33, 19));
    Label2 = MakeLabel(GroupBox1, "Output H.264 video file:", 16, 72);
    Edit_Output = MakeFileEdit(GroupBox1, QStr(Home + PathDelim + "Output.mkv"), 88);
    Button_Output = MakeButton(GroupBox1, "...", QRect(543, 89, 33, 19));
}

void TForm_Main::CreateRateControl() {
    GroupBox2 = new QGroupBox(" Rate Control ", this);
    GroupBox2->setGeometry(8, 144, 593, 81);
    Label4 = MakeLabel(GroupBox2, "Mode:", 16, 24);
    CBox_RCMode = MakeList(GroupBox2, QRect(16, 40, 161, 21), {"CRF", "QP", "2-Pass", "ABR"}, 0);
    Label5 = MakeLabel(GroupBox2, "Quantizer/CRF:", 216, 24);
    CBox_RCQuant = new QDoubleSpinBox(GroupBox2);
    CBox_RCQuant->setGeometry(216, 40, 161, 21);
    CBox_RCQuant->setRange(0, 52);
    CBox_RCQuant->setDecimals(2);
    CBox_RCQuant->setSingleStep(1);
    CBox_RCQuant->setValue(21);
    Label6 = MakeLabel(GroupBox2, "Target Bitrate (kbit/s):", 416, 24);
    CBox_RCBitrate = new QSpinBox(GroupBox2);
    CBox_RCBitrate->setGeometry(416, 40, 161, 21);
    CBox_RCBitrate->setRange(0, 100000);
    CBox_RCBitrate->setSingleStep(100);
    CBox_RCBitrate->setValue(2000);
}

void TForm_Main::CreateBasicOptions() {
    GroupBox3 = new QGroupBox(" Basic Encoder Options", this);
    GroupBox3->setGeometry(8, 232, 593, 81);
    Label7 = MakeLabel(GroupBox3, "Preset:", 16, 24);
    CBox_Preset = MakeList(GroupBox3, QRect(16, 40, 161, 21),
                           {"Ultrafast", "Veryfast", "Faster", "Fast", "Medium", "Slow", "Slower",
                            "Veryslow", "Placebo"},
                           4);
    Label8 = MakeLabel(GroupBox3, "Tuning:", 216, 24);
    CBox_Tune = MakeList(GroupBox3, QRect(216, 40, 161, 21),
                         {"None", "Film", "Animation", "Grain", "PSNR", "SSIM", "Touhou"}, 0);
    Label9 = MakeLabel(GroupBox3, "Profile:", 416, 24);
    CBox_Profile = MakeList(GroupBox3, QRect(416, 40, 161, 21), {"High", "Main", "Baseline"}, 0);
}

void TForm_Main::CreateAdvancedOptions() {
    GroupBox4 = new QGroupBox(" Advanced Options (for sophisticated users) ", this);
    GroupBox4->setGeometry(8, 320, 593, 73);
    Label3 = MakeLabel(GroupBox4, "Custom x264 parameters:", 16, 24);
    Label_Help = new QLabel("Show Help Screen", GroupBox4);
    Label_Help->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Taller than designed only if the font needs it; the bottom edge stays.
    const int HelpHeight = std::max(13, Label_Help->sizeHint().height());
    Label_Help->setGeometry(152, 22 + 13 - HelpHeight, 425, HelpHeight);
    QFont HelpFont = Label_Help->font();
    HelpFont.setUnderline(true);
    Label_Help->setFont(HelpFont);
    QPalette HelpColours = Label_Help->palette();
    HelpColours.setColor(QPalette::WindowText, Qt::blue);
    Label_Help->setPalette(HelpColours);
    Label_Help->setCursor(Qt::PointingHandCursor);
    Edit_Params = new QComboBox(GroupBox4);
    Edit_Params->setEditable(true);
    Edit_Params->setCompleter(nullptr);
    Edit_Params->setInsertPolicy(QComboBox::NoInsert);
    Edit_Params->setGeometry(16, 40, 561, 21);
    Edit_Params->setEditText(QString());
}

void TForm_Main::CreateBottomRow() {
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(-40, 400, 689, 10);
    Label_Date = MakeLabel(this, "YYYY-MM-DD", 8, 432);
    QFont DateFont = Label_Date->font();
    DateFont.setBold(true);
    Label_Date->setFont(DateFont);
    Label_Date->setCursor(Qt::PointingHandCursor);
    Button_Benchmark = MakeButton(this, "Benchmark", QRect(400, 424, 97, 25));
    Button_Start = MakeButton(this, "Start!", QRect(504, 424, 97, 25));
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
}

void TForm_Main::SetHints() {
    QWidget* const Hinted[] = {Edit_Source, Edit_Output, CBox_RCMode,  CBox_RCQuant, CBox_RCBitrate,
                               CBox_Preset, CBox_Tune,   CBox_Profile, Edit_Params};
    for (size_t I = 0; I < std::size(Hinted); ++I)
        Hinted[I]->setToolTip(QString::fromUtf8(Hints[I]));
    Button_Source->setToolTip("Browse");
    Button_Output->setToolTip("Browse");
    for (QWidget* Control : Hinted)
        Control->installEventFilter(this);
    Button_Source->installEventFilter(this);
    Button_Output->installEventFilter(this);
}

void TForm_Main::SetTabOrder() {
    QWidget* const Order[] = {Button_Start,   Button_Benchmark, Edit_Source, Edit_Output,
                              Button_Source,  Button_Output,    CBox_RCMode, CBox_RCQuant,
                              CBox_RCBitrate, CBox_Preset,      CBox_Tune,   CBox_Profile,
                              Edit_Params};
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
    // Focus changes and the labels' mouse events arrive in eventFilter.
    CBox_RCBitrate->installEventFilter(this);
    Edit_Params->installEventFilter(this);
    Label_Date->installEventFilter(this);
    Label_Help->installEventFilter(this);
}

bool TForm_Main::QuantIsFloat() const {
    return CBox_RCQuant->decimals() > 0;
}

void TForm_Main::ApplyBitMode(bool Is64) {
    Is64BitMode = Is64;
    setWindowTitle(QString::fromUtf8(DesignCaption) + (Is64 ? " (64-Bit Mode)" : " (32-Bit Mode)"));
}

std::string TForm_Main::SettingsFile() const {
    return AppDataDirectory + PathDelim + SettingsFileName;
}

void TForm_Main::FormShow() {
    UseHintPause();
    SetApplicationTitle(Is64BitMode ? "x264 x64" : "x264 x86");
    Button_Benchmark->setEnabled(Is64BitMode);
    setAcceptDrops(true);
    CBox_RCModeChange();
}

void TForm_Main::FormActivate() {
    if (!FirstActivation)
        return;
    if (!AvisynthUsable(AppDirectory)) {
        ShowMessageBox(this,
                       "Unable to load the Avisynth library (avisynth.dll).\nPlease install "
                       "Avisynth (32-Bit) ony your computer and then try again!",
                       "Avisynth Error", MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST);
        Terminating = true;
        // exit, not quit: quit would close the windows and so save.
        QCoreApplication::exit(0);
    }
    FirstActivation = false;
}

void TForm_Main::FormClose() {
    SaveSettings(SettingsFile());
}

void TForm_Main::CBox_RCModeChange() {
    const int Mode = CBox_RCMode->currentIndex();
    CBox_RCQuant->setEnabled(Mode < 2);
    CBox_RCBitrate->setEnabled(!CBox_RCQuant->isEnabled());
    if (Mode == 0 && !QuantIsFloat()) {
        CBox_RCQuant->setDecimals(2);
    } else if (Mode == 1 && QuantIsFloat()) {
        // nearbyint rounds halves to the even neighbour.
        const double Rounded = std::nearbyint(CBox_RCQuant->value());
        CBox_RCQuant->setDecimals(0);
        CBox_RCQuant->setValue(Rounded);
    }
}

void TForm_Main::CBox_RCBitrateExit() {
    CBox_RCBitrate->interpretText();
    CBox_RCBitrate->setValue(std::max(25, CBox_RCBitrate->value()));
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
    QDesktopServices::openUrl(QUrl::fromLocalFile(QStr(AppDirectory + "/docs/index.html")));
}

void TForm_Main::Label_DateMouseEnter() {
    QFont Font = Label_Date->font();
    Font.setUnderline(true);
    Label_Date->setFont(Font);
    QPalette Colours = Label_Date->palette();
    Colours.setColor(QPalette::WindowText, Qt::blue);
    Label_Date->setPalette(Colours);
}

void TForm_Main::Label_DateMouseLeave() {
    QFont Font = Label_Date->font();
    Font.setUnderline(false);
    Label_Date->setFont(Font);
    QPalette Colours = Label_Date->palette();
    Colours.setColor(QPalette::WindowText,
                     QApplication::palette(Label_Date).color(QPalette::WindowText));
    Label_Date->setPalette(Colours);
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
    if (!TaskbarNoticed) {
        TaskbarNoticed = true;
        InitTaskbarList();
    }
    FormShow();
}

void TForm_Main::closeEvent(QCloseEvent* Event) {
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
        if (Type == QEvent::Enter) {
            Label_DateMouseEnter();
        } else if (Type == QEvent::Leave) {
            Label_DateMouseLeave();
        } else if (Type == QEvent::MouseButtonRelease) {
            auto* Mouse = static_cast<QMouseEvent*>(Event);
            if (Mouse->button() == Qt::LeftButton &&
                Label_Date->rect().contains(Mouse->position().toPoint()))
                Label_DateClick();
        }
    } else if (Watched == Label_Help && Type == QEvent::MouseButtonRelease) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() == Qt::LeftButton &&
            Label_Help->rect().contains(Mouse->position().toPoint()))
            Label_HelpClick();
    }
    return QWidget::eventFilter(Watched, Event);
}
