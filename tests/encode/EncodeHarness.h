// Runs encoder jobs without a window: a loop dispatcher on the test thread
// stands in for the UI thread, and every sink call is recorded in order.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestKit.h"
#include "encode/Unit_Encode.h"

namespace qm_test {

struct TJobRecord {
    std::vector<std::string> Log;
    std::vector<std::string> Status;
    std::vector<int32_t> Progress;
    // Every sink call in order, as "log: ", "status: " or "progress: " + text.
    std::vector<std::string> Calls;
    TEncodeResult Result = encUnknown;
    std::exception_ptr Fatal;
    bool Notified = false; // the finish notification ran on the UI thread
    bool TimedOut = false;
    std::vector<std::string> LogFile; // x264_x64.log split at CR LF; empty if none
    bool LogFileEndsWithCrLf = false;
};

// A program folder of its own: links to the build's tools, with the
// encoder links pointing wherever a test wants.
class TProgramFolder {
  public:
    // Both encoder links to Encoder; the real x264 of the build by default.
    explicit TProgramFolder(const std::string& Encoder = std::string(QM_BIN_DIR) + "/x264");
    const std::string& Path() const { return Dir.Path().native(); }
    // Replaces a tool with a shell script holding Body.
    void Script(const std::string& Tool, const std::string& Body);
    void Remove(const std::string& Tool);

  private:
    TTempDir Dir{"qm app: "};
};

// The fake encoder of the tests started in Mode, as a tool of a folder.
std::string FakeEncoderScript(const std::string& Mode);

class TJobHarness {
  public:
    // Called on the UI thread when progress arrives; may abort or suspend.
    std::function<void(TEncode&, int32_t)> OnProgress;
    std::function<void(TEncode&, const std::string&)> OnStatus;
    std::function<void(TEncode&, const std::string&)> OnLog;

    // Runs Job on a new TEncode pointed at AppDir, pumping the loop until the
    // finish notification has run and the object is destroyed.
    TJobRecord Run(const TEncodeJob& Job, const std::string& AppDir = QM_BIN_DIR,
                   std::chrono::seconds Limit = std::chrono::seconds(120));

    std::string AppData() const { return AppDataDir.Path().native(); }
    std::string Temp() const { return TempDir.Path().native(); }
    std::string LogFilePath() const { return AppData() + "/x264_x64.log"; }

    TLoopDispatcher Ui;

  private:
    TTempDir AppDataDir{"qm appdata "};
    TTempDir TempDir{"qm temp "};
};

// A job with the main window's defaults around Source and Output; Value
// as the job keeps it (a quantizer, or kbit/s).
TEncodeJob MakeJob(const std::string& Source, const std::string& Output, TRCMode Mode,
                   double Value);

bool Contains(const std::vector<std::string>& Lines, const std::string& Line);
// The lines after the first occurrence of From (empty when absent).
std::vector<std::string> LinesAfter(const std::vector<std::string>& Lines, const std::string& From);

} // namespace qm_test
