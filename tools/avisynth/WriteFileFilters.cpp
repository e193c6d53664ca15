// WriteFile, WriteFileIf, WriteFileStart and WriteFileEnd: the values of
// script expressions, joined into a line and written to a file as frames
// are rendered (with current_frame set to the frame), when the script is
// opened (current_frame -1) or when the clip is let go (-2). A relative
// file name is taken from the script's folder, as Avisynth's documentation
// says. Frames are fetched after the script's environment is gone (avs2yuv
// and x264 keep only the clip), so each filter keeps a copy of the functions
// and variables as they stood where it was called, and evaluates there.

#include "Evaluator.h"
#include "FilterKit.h"
#include "Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qavs {

namespace {

// The file being written, open for as long as the holder keeps it.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file if need be; Append false empties it. False with errno set.
    bool Open(const std::string& Path, bool Append) {
        Close();
        FFd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (Append ? O_APPEND : O_TRUNC),
                     0666);
        return FFd >= 0;
    }
    bool IsOpen() const { return FFd >= 0; }
    // Text and a line break, whole; false with errno set.
    bool WriteLine(const std::string& Text) {
        const std::string Line = Text + "\n";
        for (std::size_t Done = 0; Done < Line.size();) {
            const ssize_t N = ::write(FFd, Line.data() + Done, Line.size() - Done);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                return false;
            Done += static_cast<std::size_t>(N);
        }
        return true;
    }
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

  private:
    int FFd = -1;
};

// Expressions run in a copy of the caller's functions and variables, with
// last set to the filter's clip and current_frame to the frame.
class Expressions {
  public:
    Expressions(const CallContext& Caller, std::string Function, ClipPtr Last,
                std::vector<std::string> Texts)
        : FState(Caller.State), FDir(Caller.ScriptDir), FFunction(std::move(Function)),
          FLast(std::move(Last)), FTexts(std::move(Texts)) {
        FState.Scopes = std::vector<Variables>(1, Caller.State.Scopes.back());
        FState.ImportDepth = FState.EvalDepth = FState.CallDepth = 0;
    }

    // For WriteFileIf: whether the first expression lets the line be
    // written; one that fails or gives no bool does, as in Avisynth.
    bool Allows(int Frame) {
        const Value V = Run(FTexts.front(), Frame);
        const bool* B = std::get_if<bool>(&V);
        return !B || *B;
    }

    // The values from expression From on as text, one after another; the
    // reason of a failure in place of its value.
    std::string Line(std::size_t From, int Frame) {
        std::string Text;
        for (std::size_t I = From; I < FTexts.size(); ++I)
            Text += AsText(Run(FTexts[I], Frame));
        return Text;
    }

  private:
    EngineState FState;
    std::string FDir, FFunction;
    ClipPtr FLast;
    std::vector<std::string> FTexts;

    // A failure's text is its value, without the place Eval gives it.
    Value Run(const std::string& Text, int Frame) {
        FState.Steps = 0;
        FState.Started = std::chrono::steady_clock::now();
        FState.SetVariable("last", FLast);
        FState.SetVariable("current_frame", Frame);
        CallContext Context{FState, FDir, std::string(), 0};
        try {
            return EvaluateText(Context, Text, FFunction);
        } catch (const ScriptError& Error) {
            return Unplaced(Error.what());
        } catch (const EvalError& Error) {
            return std::string(Error.what());
        } catch (const std::bad_alloc&) {
            return std::string("out of memory");
        }
    }

    std::string Unplaced(const std::string& Message) const {
        const std::string Place = FFunction + ", line ";
        const std::size_t Colon = Message.find(": ");
        if (Message.compare(0, Place.size(), Place) != 0 || Colon == std::string::npos)
            return Message;
        return Message.substr(Colon + 2);
    }

    std::string AsText(const Value& V) {
        if (const std::string* S = std::get_if<std::string>(&V))
            return *S;
        CallContext Context{FState, FDir, std::string(), 0};
        try {
            const std::optional<Value> Text =
                FState.Functions.TryCall(Context, "String", {V}, {""});
            const std::string* S = Text ? std::get_if<std::string>(&*Text) : nullptr;
            return S ? *S : std::string();
        } catch (const EvalError& Error) {
            return Error.what();
        }
    }
};

enum class When { EachFrame, EachFrameIf, Start, End };

struct WriteSpec {
    When Mode;
    std::string Function, Path;
    bool Append, Flush;
    std::string Place; // the script's file and line, for failures while rendering
};

// Verb is "open" or "write"; the reason is errno's.
std::string Failure(const WriteSpec& S, const char* Verb) {
    return S.Function + ": cannot " + Verb + " \"" + S.Path + "\": " + std::strerror(errno);
}

class WriteFileClip : public ChildClip {
  public:
    WriteFileClip(ClipPtr Child, WriteSpec Spec, Expressions Runner)
        : ChildClip(std::move(Child)), FSpec(std::move(Spec)), FRunner(std::move(Runner)) {
        if (!FFile.Open(FSpec.Path, FSpec.Append))
            throw EvalError(Failure(FSpec, "open"));
        if (FSpec.Mode == When::Start || FSpec.Mode == When::End) {
            FOnce = FRunner.Line(0, FSpec.Mode == When::Start ? -1 : -2);
            if (FSpec.Mode == When::Start && !FFile.WriteLine(FOnce))
                throw EvalError(Failure(FSpec, "write"));
        }
        FFile.Close();
        // Each frame's line is appended, even where the file was emptied first.
        const bool PerFrame = FSpec.Mode == When::EachFrame || FSpec.Mode == When::EachFrameIf;
        if (PerFrame && !FSpec.Flush && !FFile.Open(FSpec.Path, true))
            throw EvalError(Failure(FSpec, "open"));
    }
    WriteFileClip(const WriteFileClip&) = delete;
    WriteFileClip& operator=(const WriteFileClip&) = delete;

    // Avisynth writes WriteFileEnd's line anew at the end, emptying the file
    // first unless appending.
    ~WriteFileClip() override {
        if (FSpec.Mode != When::End)
            return;
        if (!FFile.Open(FSpec.Path, FSpec.Append))
            std::fprintf(stderr, "%s\n", Failure(FSpec, "open").c_str());
        else if (!FFile.WriteLine(FOnce))
            std::fprintf(stderr, "%s\n", Failure(FSpec, "write").c_str());
    }

    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        if (FSpec.Mode == When::EachFrame)
            Put(FRunner.Line(0, N));
        else if (FSpec.Mode == When::EachFrameIf && FRunner.Allows(N))
            Put(FRunner.Line(1, N));
        return Source;
    }

  private:
    WriteSpec FSpec;
    Expressions FRunner;
    OutputFile FFile;
    std::string FOnce; // WriteFileStart's and WriteFileEnd's line

    // With flush the file is opened for each line and closed again, so
    // that others can read it at once.
    void Put(const std::string& Line) {
        if (!FFile.IsOpen() && !FFile.Open(FSpec.Path, true))
            throw ScriptError(FSpec.Place + Failure(FSpec, "open"));
        if (!FFile.WriteLine(Line))
            throw ScriptError(FSpec.Place + Failure(FSpec, "write"));
        if (FSpec.Flush)
            FFile.Close();
    }
};

// Arguments: clip, filename, the expressions, then append and flush where
// the form has them (Count of them after the expressions).
Value WriteFile(CallContext& C, const Args& A, When Mode, const std::string& Function,
                std::size_t Options) {
    const std::size_t Last = A.Count() - Options;
    std::vector<std::string> Texts;
    for (std::size_t I = 2; I < Last; ++I)
        Texts.push_back(A.AsString(I));
    const std::string Name = A.AsString(1);
    CheckFileName(Function, Name);
    WriteSpec Spec{Mode,
                   Function,
                   ResolvePath(C.ScriptDir, Name),
                   Options > 0 ? A.AsBool(Last, Mode != When::Start) : Mode != When::Start,
                   Options > 1 ? A.AsBool(Last + 1, true) : true,
                   C.File.empty() ? std::string()
                                  : C.File + ", line " + std::to_string(C.Line) + ": "};
    const ClipPtr Child = A.AsClip(0);
    return ClipPtr(std::make_shared<WriteFileClip>(
        Child, std::move(Spec), Expressions(C, Function, Child, std::move(Texts))));
}

// Up to this many expressions may come with append and flush by name;
// any number without them.
constexpr int NamedFormsUpTo = 16;

void AddWriter(FunctionTable& T, const std::string& Function, When Mode, bool Flush) {
    const std::string Options = Flush ? "[append]b[flush]b" : "[append]b";
    const std::size_t Count = Flush ? 2 : 1;
    for (int K = 1; K <= NamedFormsUpTo; ++K)
        T.Add(
            Function, "cs" + std::string(static_cast<std::size_t>(K), 's') + Options,
            [=](CallContext& C, const Args& A) { return WriteFile(C, A, Mode, Function, Count); });
    T.Add(Function, "css+",
          [=](CallContext& C, const Args& A) { return WriteFile(C, A, Mode, Function, 0); });
}

} // namespace

void RegisterWriteFile(FunctionTable& T) {
    AddWriter(T, "WriteFile", When::EachFrame, true);
    AddWriter(T, "WriteFileIf", When::EachFrameIf, true);
    AddWriter(T, "WriteFileStart", When::Start, false);
    AddWriter(T, "WriteFileEnd", When::End, false);
}

} // namespace qavs
