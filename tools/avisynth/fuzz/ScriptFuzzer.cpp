// libFuzzer target for the script engine: each input is a script, run as
// avs2yuv and x264 run one. A clip that comes out must describe itself
// sanely and deliver frames of its own size, including for frame numbers
// outside it. See README.md.
//
// Files: the script and two sources it may use (clip.y4m, inner.avs) lie
// in a private temporary folder, the working folder while it runs. Inputs
// with a '/' in a string are passed over, and the script is named without
// one, so that no path of the engine's (ScriptDir, error messages) holds
// one either: Import and the sources reach nothing outside that folder.

#include "Engine.h"
#include "Lexer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own under TMPDIR (or /tmp), made once.
std::string MakeFolder(const char* Name) {
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/" + Name + "-XXXXXX";
    if (!mkdtemp(Template.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return Template;
}

void Write(const std::string& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    if (!Out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", Path.c_str());
        std::abort();
    }
}

// Three 16x16 frames of YUV4MPEG2, which FFmpeg opens without a codec library.
std::string TinyVideo() {
    std::string Text = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n";
    for (int Frame = 0; Frame < 3; ++Frame) {
        Text += "FRAME\n";
        for (int I = 0; I < 16 * 16 * 3 / 2; ++I)
            Text += static_cast<char>(Frame * 60 + I % 7);
    }
    return Text;
}

// Removed at a normal exit; a crash leaves it for a look.
struct Workspace {
    std::string Folder = MakeFolder("qavs-fuzz");
    std::string Script = "fuzz.avs"; // in the working folder

    Workspace() {
        Write(Folder + "/clip.y4m", TinyVideo());
        Write(Folder + "/inner.avs", "BlankClip(length=12, width=32, height=24, fps=25)\n");
    }
    ~Workspace() {
        std::error_code Ignored;
        fs::remove_all(Folder, Ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

Workspace& Place() {
    static Workspace W;
    return W;
}

// Strings are the only way a script names a file, and no string can be
// made without a literal: one without '/' names a file in the folder.
bool StaysInside(const std::string& Script) {
    try {
        for (const qavs::Token& T : qavs::Tokenize(Script, "fuzz.avs"))
            if (T.Kind == qavs::TokenKind::String && T.Text.find('/') != std::string::npos)
                return false;
    } catch (const qavs::ScriptError&) {
        // The engine stops at the same place, before anything runs.
    }
    return true;
}

void Require(bool Holds, const char* What) {
    if (!Holds) {
        std::fprintf(stderr, "broken clip: %s\n", What);
        std::abort();
    }
}

void CheckInfo(const qavs::VideoInfo& I) {
    Require(I.Width > 0 && I.Height > 0 && I.Width <= 16384 && I.Height <= 16384, "size");
    Require(I.Width % 2 == 0 && I.Height % 2 == 0, "odd size");
    Require(I.FrameCount >= 0, "frame count");
    Require(I.FpsNumerator > 0 && I.FpsDenominator > 0, "frame rate");
}

void CheckFrames(qavs::Clip& Clip) {
    const qavs::VideoInfo I = Clip.Info();
    const std::size_t Bytes = static_cast<std::size_t>(I.Width) * I.Height * 3 / 2;
    for (const int N : {0, I.FrameCount / 2, I.FrameCount - 1, -1, INT_MIN, INT_MAX}) {
        const std::shared_ptr<const qavs::Frame> F = Clip.GetFrame(N);
        Require(F && F->Width == I.Width && F->Height == I.Height, "frame size");
        Require(F->Data.size() == Bytes, "frame bytes");
    }
}

// libFuzzer writes crash inputs to the working folder unless told
// otherwise; here they go to a temporary folder of their own.
void KeepArtifactsAway(int* Argc, char*** Argv) {
    for (int I = 1; I < *Argc; ++I)
        if (std::string((*Argv)[I]).rfind("-artifact_prefix=", 0) == 0)
            return;
    static std::string Flag = "-artifact_prefix=" + MakeFolder("qavs-fuzz-artifacts") + "/";
    static std::vector<char*> Args((*Argv), (*Argv) + *Argc);
    Args.insert(Args.begin() + 1, Flag.data());
    Args.push_back(nullptr);
    *Argc = static_cast<int>(Args.size()) - 1;
    *Argv = Args.data();
    std::fprintf(stderr, "qavs fuzzer: %s\n", Flag.c_str());
}

std::string Absolute(const std::string& Path) {
    return fs::absolute(Path).string();
}

// The fuzzer works inside its folder, so the files and folders named on
// the command line are made absolute first.
void AbsolutePaths(int* Argc, char*** Argv) {
    static std::vector<std::string> Texts;
    static std::vector<char*> Args;
    const char* const PathFlags[] = {
        "-dict=",         "-artifact_prefix=", "-exact_artifact_path=", "-merge_control_file=",
        "-features_dir=", "-data_flow_trace="};
    for (int I = 0; I < *Argc; ++I) {
        std::string Arg = (*Argv)[I];
        if (I == 0 ? Arg.find('/') != std::string::npos : Arg.rfind('-', 0) != 0)
            Arg = Absolute(Arg);
        for (const char* Flag : PathFlags)
            if (I > 0 && Arg.rfind(Flag, 0) == 0)
                Arg = Flag + Absolute(Arg.substr(std::strlen(Flag)));
        Texts.push_back(std::move(Arg));
    }
    for (std::string& Text : Texts)
        Args.push_back(Text.data());
    Args.push_back(nullptr);
    *Argv = Args.data();
}

// Index files of the sources go to the folder too (as "./..."), and the
// plugin folder is one of its own, never the user's.
void EnterWorkspace() {
    if (chdir(Place().Folder.c_str()) != 0) {
        std::perror("chdir");
        std::abort();
    }
    setenv("TMPDIR", ".", 1);
    setenv("XDG_CACHE_HOME", ".", 1);
    setenv("QUELLMARK_AVISYNTH_PLUGINS", "./plugins", 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    KeepArtifactsAway(Argc, Argv);
    AbsolutePaths(Argc, Argv);
    av_log_set_level(AV_LOG_QUIET);
    EnterWorkspace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Script(reinterpret_cast<const char*>(Data), Size);
    if (!StaysInside(Script))
        return -1; // not worth keeping in the corpus
    Write(Place().Script, Script);
    try {
        qavs::Environment Env;
        const qavs::Value Result = Env.EvaluateFile(Place().Script);
        if (const qavs::ClipPtr* Clip = std::get_if<qavs::ClipPtr>(&Result); Clip && *Clip) {
            CheckInfo((*Clip)->Info());
            CheckFrames(**Clip);
        }
    } catch (const qavs::ScriptError&) {
        // A clear error is the right answer to most inputs.
    }
    return 0;
}
