// Source names as FFmpeg would read them: a script run by name in its own
// folder, as users run avs2yuv, opens local files only, whatever a name
// starts with.

#include "TestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qm_test;

namespace {

const std::string Avs2yuvPath = QM_BIN_DIR "/avs2yuv";

// A port on 127.0.0.1 that counts the connections made to it and closes
// each at once, so that no client waits for an answer.
class TListener {
  public:
    TListener() {
        Socket = TFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        auto* Generic = reinterpret_cast<sockaddr*>(&Address);
        if (bind(Socket.Get(), Generic, Size) != 0 || listen(Socket.Get(), 16) != 0 ||
            getsockname(Socket.Get(), Generic, &Size) != 0)
            return;
        PortNumber = ntohs(Address.sin_port);
        Watcher = std::jthread([this](std::stop_token Stop) { Count(Stop); });
    }
    int Port() const { return PortNumber; }
    // With those still waiting to be taken.
    int Connections() {
        Take();
        return Made.load();
    }

  private:
    void Count(const std::stop_token& Stop) {
        while (!Stop.stop_requested()) {
            pollfd Waiting{Socket.Get(), POLLIN, 0};
            if (poll(&Waiting, 1, 20) > 0)
                Take();
        }
    }
    void Take() {
        for (;;) {
            const TFd Client(accept4(Socket.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (Client.Get() < 0)
                return;
            ++Made;
        }
    }

    TFd Socket;
    int PortNumber = 0;
    std::atomic<int> Made{0};
    std::jthread Watcher;
};

class SourceNames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Media = std::make_unique<TTempDir>("qavs names media ");
        ASSERT_TRUE(MakeTestVideo(*Media / "clip.mkv", "64x48", "25", 5,
                                  {"-c:v", "libx264", "-preset", "ultrafast"}));
    }
    static void TearDownTestSuite() { Media.reset(); }

    void SetUp() override {
        fs::copy_file(Media->Path() / "clip.mkv", Dir.Path() / "clip.mkv");
        ASSERT_GT(Server.Port(), 0);
    }

    // avs2yuv started in the script's folder on "s.avs", the index files
    // in a folder of the test's.
    TOutcome Render(const std::string& Script) {
        WriteFile(Dir / "s.avs", Script + "\n");
        return RunProgram({"env", "-C", Dir.Path().string(), "XDG_CACHE_HOME=" + Dir / "cache",
                           Avs2yuvPath, "s.avs", "-frames", "1", "/dev/null"});
    }

    static inline std::unique_ptr<TTempDir> Media;
    TTempDir Dir{"qavs names "};
    TListener Server;
};

bool Has(const std::string& Text, const std::string& Piece) {
    return Text.find(Piece) != std::string::npos;
}

struct TNameCase {
    const char* Function;
    std::string Name; // "PORT" stands for the listener's port
};

const TNameCase NameCases[] = {
    {"FFVideoSource", "http://127.0.0.1:PORT/x.mkv"},
    {"FFVideoSource", "tcp://127.0.0.1:PORT"},
    {"FFVideoSource", "concat:clip.mkv|clip.mkv"},
    {"FFVideoSource", "file:clip.mkv"},
    {"FFVideoSource", "subfile,,start,0,end,0,,:clip.mkv"},
    {"AVISource", "http://127.0.0.1:PORT/x.avi"},
    {"LWLibavVideoSource", "concat:clip.mkv|clip.mkv"},
};

TEST_F(SourceNames, ProtocolPrefixesNameLocalFilesThatAreMissing) {
    for (const TNameCase& Case : NameCases) {
        std::string Name = Case.Name;
        if (const std::size_t At = Name.find("PORT"); At != std::string::npos)
            Name.replace(At, 4, std::to_string(Server.Port()));
        SCOPED_TRACE(std::string(Case.Function) + "(\"" + Name + "\")");
        const TOutcome Run = Render(std::string(Case.Function) + "(\"" + Name + "\")");
        EXPECT_NE(Run.ExitCode, 0);
        const std::string Expected = std::string(Case.Function) + ": cannot open \"" +
                                     (fs::canonical(Dir.Path()) / Name).string() + "\": No such file or directory";
        EXPECT_TRUE(Has(Run.Err, Expected)) << Run.Err;
    }
    EXPECT_EQ(Server.Connections(), 0);
}

TEST_F(SourceNames, PlainRelativeNameStillOpens) {
    const TOutcome Run = Render("FFVideoSource(\"clip.mkv\")");
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Err, "s.avs: 64x48, 25/1 fps, 5 frames\n");
}

} // namespace
