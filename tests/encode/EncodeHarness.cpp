/*
 * Gives the encode tests a program folder of links to the build's tools, a way to swap any tool
 * for a shell script, and a runner that drives one TEncode to its end. Run builds the object with
 * three sinks that append to a TJobRecord and also forward to the optional OnLog, OnStatus and
 * OnProgress hooks. It then starts the object and pumps the loop dispatcher until the finish
 * notification has destroyed it, and only after that reads the log file the job left in the
 * app-data folder.
 */
#include "EncodeHarness.h"

#include <unistd.h>

#include <algorithm>

namespace qm_test {

namespace {

// An existing entry is removed first because symlink refuses a name that is taken; a failed link
// throws.
void LinkTool(const std::string& Folder, const std::string& Name, const std::string& Target) {
    const std::string Link = Folder + "/" + Name;
    ::unlink(Link.c_str());
    if (::symlink(Target.c_str(), Link.c_str()) != 0)
        throw std::runtime_error("cannot link " + Link);
}

// Splits at each CR LF, and a tail after the last separator becomes one more line. For "a\r\nb"
// the result is {"a", "b"} with EndsWithCrLf false; "a\r\nb\r\n" gives the same lines with true,
// and empty text gives no lines and true.
std::vector<std::string> SplitCrLf(const std::string& Text, bool& EndsWithCrLf) {
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    for (std::size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
        Lines.push_back(Text.substr(Start, End - Start));
    EndsWithCrLf = Start == Text.size();
    if (!EndsWithCrLf)
        Lines.push_back(Text.substr(Start));
    return Lines;
}

} // namespace

TProgramFolder::TProgramFolder(const std::string& Encoder) {
    const std::string Bin = QM_BIN_DIR;
    for (const char* Tool : {"avs2yuv", "pipebuf", "libavisynth.so", "qmux"})
        LinkTool(Path(), Tool, Bin + "/" + Tool);
    // Both encoder names lead to Encoder, so the job reaches it by either name.
    LinkTool(Path(), "x264", Encoder);
    LinkTool(Path(), "x264_x64", Encoder);
}

void TProgramFolder::Script(const std::string& Tool, const std::string& Body) {
    // The unlink below matters: the name is still a link to the build's tool, and writing through
    // it would overwrite that tool.
    const std::string File = Path() + "/" + Tool;
    ::unlink(File.c_str());
    WriteFile(File, "#!/bin/sh\n" + Body + "\n");
    fs::permissions(File, fs::perms::owner_all);
}

void TProgramFolder::Remove(const std::string& Tool) {
    ::unlink((Path() + "/" + Tool).c_str());
}

// exec makes the shell become the fake encoder, so signals sent to the tool reach it, and "$@"
// hands on every argument unchanged.
std::string FakeEncoderScript(const std::string& Mode) {
    return "exec '" + std::string(QM_TEST_BIN_DIR) + "/qm_fake_encoder' " + Mode + " \"$@\"";
}

TJobRecord TJobHarness::Run(const TEncodeJob& Job, const std::string& AppDir,
                            std::chrono::seconds Limit) {
    TJobRecord Record;
    ::unlink(LogFilePath().c_str());
    // Declared first so the sinks and OnTerminate can capture the pointer by reference; it is null
    // again once the notification has run.
    std::unique_ptr<TEncode> Encode;
    Encode = std::make_unique<TEncode>(
        Job, Ui,
        [&](const std::string& Text) {
            Record.Log.push_back(Text);
            Record.Calls.push_back("log: " + Text);
            if (OnLog)
                OnLog(*Encode, Text);
        },
        [&](const TRunStatus& Status) {
            Record.Status.push_back(Status.Text);
            Record.Calls.push_back("status: " + Status.Text);
            if (OnStatus)
                OnStatus(*Encode, Status.Text);
        },
        [&](int32_t Value) {
            Record.Progress.push_back(Value);
            Record.Calls.push_back("progress: " + std::to_string(Value));
            if (OnProgress)
                OnProgress(*Encode, Value);
        });
    Encode->AppDir = AppDir;
    Encode->AppDataDir = AppData();
    Encode->TempDir = Temp();
    // Copies the outcome, joins the worker and destroys the object; the null pointer is what the
    // loop below waits for.
    Encode->OnTerminate = [&] {
        Record.Notified = true;
        Record.Result = Encode->GetResult();
        Record.Fatal = Encode->FatalException();
        Encode->WaitFor();
        Encode.reset();
    };
    Encode->Start();
    Record.TimedOut = !Ui.ProcessEvents([&] { return Encode == nullptr; }, Limit);
    if (Record.TimedOut) {
        Encode->AbortEncode();
        // The notification refers to this call's locals: let it run here.
        Ui.ProcessEvents([&] { return Encode == nullptr; }, std::chrono::seconds(30));
    }
    if (fs::is_regular_file(LogFilePath()))
        Record.LogFile = SplitCrLf(ReadFile(LogFilePath()), Record.LogFileEndsWithCrLf);
    return Record;
}

TEncodeJob MakeJob(const std::string& Source, const std::string& Output, TRCMode Mode,
                   double Value) {
    TEncodeJob Job;
    Job.SourceFile = Source;
    Job.OutputFile = Output;
    Job.Settings.RCMode = Mode;
    Job.Settings.RCValue = Value;
    Job.Settings.Preset = "Ultrafast";
    Job.Settings.Tune = "None";
    Job.Settings.Profile = "High";
    Job.Settings.PipeBuffer = 4;
    return Job;
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// Only the first match counts and it is not included: {"a", "b", "c"} after "b" gives {"c"}.
std::vector<std::string> LinesAfter(const std::vector<std::string>& Lines,
                                    const std::string& From) {
    auto It = std::find(Lines.begin(), Lines.end(), From);
    return It == Lines.end() ? std::vector<std::string>{}
                             : std::vector<std::string>(It + 1, Lines.end());
}

} // namespace qm_test
