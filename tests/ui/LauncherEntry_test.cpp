// The launcher entry in the dock: the state mapping, the launcher-entry signal as a
// listener on a private session bus receives it, the overlay drawn into the
// application icon, the icons themselves, and the silence without a bus.

#include "TestKit.h"
#include "UiTestKit.h"
#include "ui/Unit_LauncherEntry.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

namespace {

const char* const LauncherInterface = "com.canonical.Unity.LauncherEntry";
const char* const AppUri = "application://org.quellmark.Quellmark.desktop";
// Marks the copy of this program that runs the case without a session bus.
const char* const NoBusChildMark = "QM_TASKBAR_TEST_NO_BUS";

QImage ImageOf(const QIcon& Icon, int Size = 32) {
    return Icon.pixmap(QSize(Size, Size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool AnyOpaque(const QImage& Image) {
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (qAlpha(Image.pixel(X, Y)) > 0)
                return true;
    return false;
}

// ---------------------------------------------------------------------------
// The mapping

struct TMappingCase {
    int32_t State;
    uint32_t Flag;
    bool Visible;
    std::optional<double> Progress; // none: the key is absent
    bool Urgent;
};

TEST(LauncherMapping, StatesBecomeFlagsAndLauncherProperties) {
    const double Last = 0.45;
    const TMappingCase Cases[] = {
        {lsNone, TBPF_NOPROGRESS, false, std::nullopt, false},
        {lsIndeterminate, TBPF_INDETERMINATE, true, 0.0, false},
        {lsNormal, TBPF_NORMAL, true, Last, false},
        {lsError, TBPF_ERROR, true, Last, true},
        {lsPaused, TBPF_PAUSED, true, Last, false},
        {7, TBPF_NOPROGRESS, false, std::nullopt, false},
        {8, TBPF_NOPROGRESS, false, std::nullopt, false}, // a flag passed as a state
        {-1, TBPF_NOPROGRESS, false, std::nullopt, false},
    };
    for (const TMappingCase& Case : Cases) {
        SCOPED_TRACE(Case.State);
        const uint32_t Flag = LauncherFlagOf(Case.State);
        EXPECT_EQ(Flag, Case.Flag);
        const QVariantMap Properties = LauncherPropertiesOf(Flag, Last);
        EXPECT_EQ(Properties.value("progress-visible").typeId(), QMetaType::Bool);
        EXPECT_EQ(Properties.value("progress-visible").toBool(), Case.Visible);
        EXPECT_EQ(Properties.value("urgent").typeId(), QMetaType::Bool);
        EXPECT_EQ(Properties.value("urgent").toBool(), Case.Urgent);
        ASSERT_EQ(Properties.contains("progress"), Case.Progress.has_value());
        if (Case.Progress) {
            EXPECT_EQ(Properties.value("progress").typeId(), QMetaType::Double);
            EXPECT_DOUBLE_EQ(Properties.value("progress").toDouble(), *Case.Progress);
        }
    }
}

TEST(LauncherMapping, ProgressOutsideTheRangeIsClamped) {
    EXPECT_DOUBLE_EQ(LauncherPropertiesOf(TBPF_NORMAL, 1.7).value("progress").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(LauncherPropertiesOf(TBPF_NORMAL, -0.3).value("progress").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(LauncherPropertiesOf(TBPF_NORMAL, qQNaN()).value("progress").toDouble(), 0.0);
}

// ---------------------------------------------------------------------------
// The icons

TEST(LauncherIcons, OverlaysAndButtonGlyphsLoadAndDiffer) {
    const TImageList Overlays = OverlayImages();
    ASSERT_EQ(Overlays.size(), 5);
    QList<QIcon> Icons = Overlays;
    for (const char* Glyph : {"minimize", "suspend", "resume"})
        Icons.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(Glyph))));
    QList<QImage> Images;
    for (qsizetype I = 0; I < Icons.size(); ++I) {
        SCOPED_TRACE(I);
        ASSERT_FALSE(Icons[I].isNull());
        const QImage Image = ImageOf(Icons[I], 16);
        EXPECT_EQ(Image.size(), QSize(16, 16));
        EXPECT_TRUE(AnyOpaque(Image));
        // A resource entry pointing at the wrong file shows as a twin.
        for (const QImage& Earlier : Images)
            EXPECT_NE(Image, Earlier);
        Images.append(Image);
    }
    const QImage Program = ImageOf(ProgramIcon(), 64);
    EXPECT_EQ(Program.size(), QSize(64, 64));
    EXPECT_TRUE(AnyOpaque(Program));
}

// The overlays' order is what the progress window's indices rely on:
// 0 green Running, 1 red Error, 2 green Complete, 3 amber Paused, 4 blue Suspended.
TEST(LauncherIcons, OverlaysComeInTheirOrder) {
    enum TChannel { Red, Green, Blue };
    const TChannel Dominant[] = {Green, Red, Green, Red, Blue};
    const TImageList Overlays = OverlayImages();
    ASSERT_EQ(Overlays.size(), 5);
    for (int I = 0; I < 5; ++I) {
        SCOPED_TRACE(I);
        const QImage Image = ImageOf(Overlays[I], 16);
        double Sum[3] = {0, 0, 0};
        for (int Y = 0; Y < 16; ++Y)
            for (int X = 0; X < 16; ++X) {
                const QRgb Pixel = Image.pixel(X, Y);
                const double Weight = qAlpha(Pixel) / 255.0;
                Sum[Red] += qRed(Pixel) * Weight;
                Sum[Green] += qGreen(Pixel) * Weight;
                Sum[Blue] += qBlue(Pixel) * Weight;
            }
        EXPECT_EQ(int(std::max_element(Sum, Sum + 3) - Sum), int(Dominant[I]));
    }
}

// ---------------------------------------------------------------------------
// Without a session bus. The D-Bus library keeps the bus address it read
// first for the life of the process, so this case runs in a copy of the
// test program whose environment names a bus that is not there.

void RunWithoutBusInChild() {
    qm_test::TTempDir Temp;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(NoBusChildMark, "1");
    Environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       QString::fromStdString("unix:path=" + Temp / "no-bus"));
    Environment.remove("DISPLAY");
    QProcess Child;
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    const QString Filter =
        "--gtest_filter=" +
        QString::fromUtf8(
            testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
        "." + QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
    Child.start(QCoreApplication::applicationFilePath(), {Filter});
    ASSERT_TRUE(Child.waitForFinished(60000));
    const QString Output = QString::fromLocal8Bit(Child.readAll());
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << Output.toStdString();
    EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test.")) << Output.toStdString();
}

TEST(LauncherWithoutBus, EveryOperationFailsAndLeavesTheIconAlone) {
    if (qEnvironmentVariableIsEmpty(NoBusChildMark)) {
        RunWithoutBusInChild();
        return;
    }
    QApplication::setWindowIcon(ProgramIcon());
    const qint64 Before = QApplication::windowIcon().cacheKey();
    const TImageList Overlays = OverlayImages();

    EXPECT_FALSE(ConnectLauncherEntry());
    EXPECT_FALSE(ConnectLauncherEntry());
    EXPECT_FALSE(LauncherEntryAvailable());
    EXPECT_FALSE(SetLauncherState(lsNormal));
    EXPECT_FALSE(SetLauncherProgress(45, 100));
    EXPECT_FALSE(ClearLauncherUrgent());
    EXPECT_FALSE(SetLauncherOverlay(&Overlays[0], "Running"));
    EXPECT_FALSE(SetLauncherOverlayIcon(&Overlays[1], "Error"));
    EXPECT_FALSE(SetLauncherOverlayIcon(nullptr, "None"));
    EXPECT_FALSE(SetLauncherOverlayFromList(Overlays, 2, "Complete"));
    EXPECT_FALSE(SetLauncherOverlayFromList(Overlays, 5, "Out of range"));

    EXPECT_EQ(QApplication::windowIcon().cacheKey(), Before);
    EXPECT_TRUE(LauncherOverlayDescription().isEmpty());
}

// ---------------------------------------------------------------------------
// On a private session bus

// Collects the launcher-entry signals a second connection sees.
class TUpdateListener : public QObject {
    Q_OBJECT
  public:
    QList<QDBusMessage> Received;
  public slots:
    void Update(const QDBusMessage& Message) { Received.append(Message); }
};

struct TUpdate {
    QString Sender;
    QString Uri;
    QVariantMap Properties;
};

class LauncherOnBus : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Bus = std::make_unique<qm_ui_test::TPrivateSessionBus>();
        BusAddress = QString::fromStdString(Bus->Address());
    }
    static void TearDownTestSuite() {
        Bus.reset();
        BusAddress.clear();
    }

    void SetUp() override {
        ASSERT_FALSE(BusAddress.isEmpty()) << "dbus-daemon gave no address";
        QApplication::setWindowIcon(ProgramIcon());
        QDBusConnection Listener = QDBusConnection::connectToBus(BusAddress, "listener");
        ASSERT_TRUE(Listener.isConnected());
        ASSERT_TRUE(Listener.connect(QString(), QString(), LauncherInterface, "Update", &Recorder,
                                     SLOT(Update(QDBusMessage))));
        // A call answered after the match rule: the bus has the rule by now.
        ASSERT_TRUE(Listener.interface()->isServiceRegistered("org.freedesktop.DBus").value());
    }

    void TearDown() override {
        ReleaseLauncherEntry();
        QDBusConnection::disconnectFromBus("listener");
    }

    // Waits for the Count-th signal since the start and decodes it.
    TUpdate Nth(qsizetype Count) {
        EXPECT_TRUE(qm_ui_test::WaitUntil([&] { return Recorder.Received.size() >= Count; }, 10000))
            << "got " << Recorder.Received.size() << " of " << Count << " signals";
        if (Recorder.Received.size() < Count)
            return {};
        const QDBusMessage& Message = Recorder.Received[Count - 1];
        EXPECT_EQ(Message.signature(), "sa{sv}");
        EXPECT_EQ(Message.member(), "Update");
        EXPECT_EQ(Message.arguments().size(), 2);
        if (Message.arguments().size() != 2)
            return {};
        return {Message.service(), Message.arguments()[0].toString(),
                qdbus_cast<QVariantMap>(Message.arguments()[1])};
    }

    static void ExpectProperties(const TUpdate& Update, bool Visible, double Progress,
                                 bool Urgent) {
        EXPECT_EQ(Update.Uri, AppUri);
        EXPECT_EQ(Update.Properties.value("progress-visible").toBool(), Visible);
        EXPECT_DOUBLE_EQ(Update.Properties.value("progress").toDouble(), Progress);
        EXPECT_EQ(Update.Properties.value("urgent").toBool(), Urgent);
    }

    static inline std::unique_ptr<qm_ui_test::TPrivateSessionBus> Bus;
    static inline QString BusAddress;
    TUpdateListener Recorder;
};

TEST_F(LauncherOnBus, InitConnectsOnceAndReleaseDropsTheConnection) {
    EXPECT_FALSE(LauncherEntryAvailable());
    EXPECT_FALSE(SetLauncherState(lsNormal));
    ASSERT_TRUE(ConnectLauncherEntry());
    ASSERT_TRUE(SetLauncherState(lsNormal));
    EXPECT_TRUE(ConnectLauncherEntry());
    EXPECT_TRUE(LauncherEntryAvailable());
    ASSERT_TRUE(SetLauncherState(lsNormal));
    const QString First = Nth(1).Sender;
    EXPECT_FALSE(First.isEmpty());
    EXPECT_EQ(Nth(2).Sender, First) << "the second ConnectLauncherEntry connected again";

    ReleaseLauncherEntry();
    EXPECT_FALSE(LauncherEntryAvailable());
    EXPECT_FALSE(SetLauncherProgress(1, 2));
    ASSERT_TRUE(ConnectLauncherEntry());
    ASSERT_TRUE(SetLauncherState(lsNormal));
    EXPECT_NE(Nth(3).Sender, First);
}

TEST_F(LauncherOnBus, ListenerReceivesStateAndProgress) {
    ASSERT_TRUE(ConnectLauncherEntry());
    ASSERT_TRUE(SetLauncherState(lsError));
    ASSERT_TRUE(SetLauncherProgress(45, 100));
    // The fraction stays when the state changes; indeterminate has none.
    ASSERT_TRUE(SetLauncherState(lsPaused));
    ASSERT_TRUE(SetLauncherState(lsIndeterminate));
    ASSERT_TRUE(SetLauncherState(lsNormal));
    ASSERT_TRUE(SetLauncherState(lsNone));
    ExpectProperties(Nth(1), true, 0.0, true);
    ExpectProperties(Nth(2), true, 0.45, true);
    ExpectProperties(Nth(3), true, 0.45, false);
    ExpectProperties(Nth(4), true, 0.0, false);
    ExpectProperties(Nth(5), true, 0.45, false);
    const TUpdate None = Nth(6);
    EXPECT_EQ(None.Uri, AppUri);
    EXPECT_FALSE(None.Properties.value("progress-visible").toBool());
    EXPECT_FALSE(None.Properties.value("urgent").toBool());
}

// Clearing keeps the error's progress and touches nothing that is not
// urgent; the next state change decides anew.
TEST_F(LauncherOnBus, ClearingUrgentKeepsTheProgressUntilTheNextState) {
    ASSERT_TRUE(ConnectLauncherEntry());
    ASSERT_TRUE(SetLauncherState(lsError));
    ASSERT_TRUE(SetLauncherProgress(45, 100));
    ASSERT_TRUE(ClearLauncherUrgent());
    ASSERT_TRUE(SetLauncherProgress(50, 100));
    EXPECT_FALSE(LauncherEntryProperties().value("urgent").toBool());
    ASSERT_TRUE(SetLauncherState(lsError));
    EXPECT_TRUE(LauncherEntryProperties().value("urgent").toBool());
    ASSERT_TRUE(SetLauncherState(lsNormal));
    ASSERT_TRUE(ClearLauncherUrgent()); // nothing to withdraw: no signal
    ASSERT_TRUE(SetLauncherState(lsPaused));
    ExpectProperties(Nth(2), true, 0.45, true);
    ExpectProperties(Nth(3), true, 0.45, false);
    ExpectProperties(Nth(4), true, 0.5, false);
    ExpectProperties(Nth(5), true, 0.5, true);
    ExpectProperties(Nth(6), true, 0.5, false);
    const TUpdate Paused = Nth(7);
    EXPECT_EQ(Paused.Properties, LauncherEntryProperties());
    ExpectProperties(Paused, true, 0.5, false);
    qm_ui_test::Linger(200);
    EXPECT_EQ(Recorder.Received.size(), 7);
}

TEST_F(LauncherOnBus, ProgressFractionIsClamped) {
    struct TCase {
        uint64_t Completed, Total;
        double Fraction;
    };
    const TCase Cases[] = {
        {0, 100, 0.0},
        {100, 100, 1.0},
        {150, 100, 1.0},
        {7, 0, 0.0},
        {uint64_t(-1), 100, 1.0},
        {1, 3, 1.0 / 3.0},
        {(uint64_t(1) << 40), (uint64_t(1) << 41), 0.5},
    };
    ASSERT_TRUE(ConnectLauncherEntry());
    ASSERT_TRUE(SetLauncherState(lsNormal));
    for (const TCase& Case : Cases)
        ASSERT_TRUE(SetLauncherProgress(Case.Completed, Case.Total));
    for (qsizetype I = 0; I < qsizetype(std::size(Cases)); ++I) {
        SCOPED_TRACE(I);
        ExpectProperties(Nth(I + 2), true, Cases[I].Fraction, false);
    }
}

TEST_F(LauncherOnBus, OverlayIsDrawnIntoTheCornerAndRemoved) {
    ASSERT_TRUE(ConnectLauncherEntry());
    const TImageList Overlays = OverlayImages();
    ASSERT_EQ(Overlays.size(), 5);
    const QImage Plain = ImageOf(ProgramIcon());

    ASSERT_TRUE(SetLauncherOverlayFromList(Overlays, 4, "Suspended"));
    EXPECT_EQ(LauncherOverlayDescription(), "Suspended");
    const QImage Overlaid = ImageOf(QApplication::windowIcon());
    ASSERT_NE(Overlaid, Plain);
    // The plain icon's top-left quarter is untouched; the overlay covers the
    // bottom-right quarter at half size.
    EXPECT_EQ(Overlaid.copy(0, 0, 16, 16), Plain.copy(0, 0, 16, 16));
    const QImage Corner = ImageOf(Overlays[4], 16);
    int Covered = 0;
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 16; ++X)
            if (qAlpha(Corner.pixel(X, Y)) == 255) {
                ++Covered;
                EXPECT_EQ(Overlaid.pixel(16 + X, 16 + Y), Corner.pixel(X, Y)) << X << "," << Y;
            }
    EXPECT_GT(Covered, 0);
    for (int Size : {16, 48, 64})
        EXPECT_NE(ImageOf(QApplication::windowIcon(), Size), ImageOf(ProgramIcon(), Size)) << Size;

    EXPECT_TRUE(SetLauncherOverlayFromList(Overlays, 5, "Done"));
    EXPECT_EQ(ImageOf(QApplication::windowIcon()), Plain);
    EXPECT_EQ(LauncherOverlayDescription(), "Done");

    ASSERT_TRUE(SetLauncherOverlayIcon(&Overlays[1], "Error"));
    EXPECT_NE(ImageOf(QApplication::windowIcon()), Plain);
    EXPECT_TRUE(SetLauncherOverlayFromList(Overlays, -1, "Below"));
    EXPECT_EQ(ImageOf(QApplication::windowIcon()), Plain);

    ASSERT_TRUE(SetLauncherOverlayIcon(&Overlays[0], "Running"));
    EXPECT_TRUE(SetLauncherOverlayIcon(nullptr, "None"));
    EXPECT_EQ(ImageOf(QApplication::windowIcon()), Plain);
    EXPECT_EQ(LauncherOverlayDescription(), "None");
}

} // namespace

#include "LauncherEntry_test.moc"
