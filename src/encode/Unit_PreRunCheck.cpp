#include "Unit_PreRunCheck.h"

#include <array>
#include <string_view>

#include "Unit_CustomParams.h"
#include "Unit_EncoderArgs.h"
#include "Unit_EncoderInfo.h"
#include "Unit_SourceGuard.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

namespace {

// Every run needs all four, whatever the encoder build or the source type.
constexpr std::array<std::string_view, 4> RequiredTools = {"pipebuf", "avs2yuv", "x264",
                                                           "x264_x64"};

constexpr const char* ErrorCaption = "Error";
constexpr const char* ParamCaption = "Invalid Parameter";
constexpr uint32_t ErrorFlags = MB_OK | MB_ICONERROR | MB_TOPMOST;
constexpr uint32_t ParamFlags = MB_OK | MB_ICONWARNING | MB_TOPMOST;

// The folder the output goes to. A name right under the root has an empty
// folder part, which stands for the root itself.
std::string OutputFolder(const std::string& Output) {
    const std::string Folder = GetFileDirectory(Output);
    if (Folder.empty() && !Output.empty() && Output.front() == PathDelim)
        return std::string(1, PathDelim);
    return Folder;
}

// The message for the first missing tool, source or output folder; empty
// when all are there.
// Subject: the file the message is about, where it does not name it.
// About: the field it is about, if any.
std::string MissingFileMessage(const TPreRunInput& Input, std::string& Subject,
                               std::optional<TField>& About) {
    for (std::string_view Tool : RequiredTools) {
        const std::string Name = std::string(Tool) + ExeSuffix;
        if (!FileExists(Input.AppDirectory + PathDelim + Name))
            return "Sorry, I could not find \"" + Name + "\" in my home directory!";
    }
    const std::string& Source = Input.Job.SourceFile;
    About = TField::Source;
    if (Source.empty())
        return NoSourceMessage;
    Subject = Source;
    if (DirectoryExists(Source))
        return "Sorry, the source is a folder, not a file!";
    if (!FileExists(Source))
        return "Sorry, I could not find the source file!";
    Subject.clear();
    About = TField::Output;
    if (Input.Job.OutputFile.empty())
        return NoOutputMessage;
    if (!DirectoryExists(OutputFolder(Input.Job.OutputFile)))
        return "Sorry, I could not find the output directory!";
    About.reset();
    return {};
}

// The first text field whose value the table refuses (a track choice typed
// in the window), with the field; empty when all are taken.
std::string FieldMessage(const TEncodeJob& Job, std::optional<TField>& About) {
    for (const TJobField& Field : JobFields()) {
        if (!Field.Refusal || !Field.Get)
            continue;
        // Empty is the field's default.
        const std::string Value = Field.Get(Job).Text;
        const std::string Why = Value.empty() ? std::string() : Field.Refusal(Value);
        if (!Why.empty()) {
            About = Field.Id;
            return "Sorry, this choice cannot be taken: " + Why + ".";
        }
    }
    return {};
}

// A refusal when the encoder's own help marks the output's type as not
// built in and the mux step cannot write it either; other extensions pass
// (x264 writes raw H.264 for them). An encoder whose help cannot be read is
// judged by its run instead.
std::string UnsupportedOutput(const TEncoderInfo& Info, const TPreRunInput& Input) {
    const std::string& Output = Input.Job.OutputFile;
    if (EncoderWritesOutput(Info, Output))
        return {};
    const std::string Muxer = Input.AppDirectory + PathDelim + "qmux" + ExeSuffix;
    if (MuxStepWrites(OutputExtension(Output)) && FileExists(Muxer))
        return {};
    return UnsupportedOutputMessage(Info, OutputExtension(Output));
}

std::string TargetMessage(const TPreRunInput& Input) {
    std::vector<std::string> Targets = {Input.Job.OutputFile};
    if (IsTwoPass(Input.Job.Settings))
        for (const std::string& File : TwoPassFiles(Input.Job.OutputFile))
            Targets.push_back(File);
    const std::string Target = TargetThatIsSource(Input.Job.SourceFile, Targets);
    return Target.empty() ? std::string() : SourceTargetMessage(Target);
}

TPreRunVerdict Refused(std::string Message, const char* Caption, uint32_t Flags,
                       std::optional<TField> About) {
    return {false, std::move(Message), Caption, Flags, {}, About, {}};
}

} // namespace

TPreRunVerdict CheckBeforeRun(const TPreRunInput& Input) {
    std::string Subject;
    std::optional<TField> About;
    std::string Message = MissingFileMessage(Input, Subject, About);
    if (!Message.empty()) {
        TPreRunVerdict Verdict = Refused(Message, ErrorCaption, ErrorFlags, About);
        Verdict.Subject = Subject;
        return Verdict;
    }
    Message = FieldMessage(Input.Job, About);
    if (!Message.empty())
        return Refused(Message, ParamCaption, ParamFlags, About);
    const std::string Encoder = EncoderPath(Input.AppDirectory, Input.Job.Settings.PipeRoute);
    const TEncoderInfo Info = GetEncoderInfo(Encoder);
    Message = UnsupportedOutput(Info, Input);
    if (Message.empty())
        Message = TargetMessage(Input);
    if (!Message.empty())
        return Refused(Message, ErrorCaption, ErrorFlags, TField::Output);
    TPreRunVerdict Verdict;
    Message = CheckCustomParams(Input.Job.Settings.Params, Encoder, Info.LongOptions,
                                Verdict.CustomWords);
    if (!Message.empty())
        return Refused(Message, ParamCaption, ParamFlags, TField::Params);
    return Verdict;
}
