/*
 * Runs Slurm's own command-line tools as child processes and reads their printed lines.
 * RunSlurmCommand is the shared path: it runs one command, keeps whether it succeeded and cuts the
 * runner's trailer off the output. Each public function builds its argument list, calls it and
 * reads Ok and the lines. SubmitQueueJobs writes the text of SlurmTaskScript to a temporary file
 * in the queue folder, hands it to sbatch as one job array, deletes it, and derives the task names
 * from the array id that sbatch prints.
 */
#include "Unit_Slurm.h"

#include <cstdlib>
#include <unistd.h>

#include "process/Unit_ExecSearch.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Paths.h"
#include "support/Brennvale_ToolzPlatform.h"
#include "support/Unit_CommandText.h"
#include "support/Unit_TextFile.h"
#include "support/Unit_ThisProcess.h"

namespace {

// Ok is true only when the runner reported runOk; Lines is the captured output, with the runner's
// own closing lines removed.
struct TCommandResult {
    bool Ok = false;
    std::vector<std::string> Lines;
};

TCommandResult RunSlurmCommand(const std::vector<std::string>& Args) {
    TRunProcess Runner;
    Runner.UseJobObject = false;
    TCommandResult Result;
    Result.Ok = Runner.Run(Args) == runOk;
    Runner.GetLines(Result.Lines);
    // The runner's own closing lines ("", "BYTES CAPTURED: n", "EXIT CODE:
    // n") follow Slurm's words.
    std::vector<std::string>& Lines = Result.Lines;
    // Example: {"debug", "", "BYTES CAPTURED: 6", "EXIT CODE: 0"} has a blank line at index 1
    // followed by the marker, so the vector is cut to size 1. A blank line that is not directly
    // followed by the marker stays.
    for (size_t I = 0; I < Lines.size(); ++I)
        if (Lines[I].empty() && I + 1 < Lines.size() && Lines[I + 1].starts_with("BYTES CAPTURED:")) {
            Lines.resize(I);
            break;
        }
    return Result;
}

// True when any place that ExecCandidates gives for Name is executable for this process, as access
// with X_OK reports it.
bool OnPath(const std::string& Name) {
    for (const std::string& Candidate : ExecCandidates(Name))
        if (::access(Candidate.c_str(), X_OK) == 0)
            return true;
    return false;
}

// An unset variable and an empty one both give "".
std::string EnvText(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

// "Submitted batch job 123" or, with --parsable, "123" or "123;cluster".
std::string JobIdOf(const std::vector<std::string>& Lines) {
    // With --parsable, "123;cluster" cuts at ';' to "123", which is all digits, so it is returned.
    // The first line that passes wins; when no line passes, the result is "".
    for (const std::string& Line : Lines) {
        const std::string Id = Line.substr(0, Line.find(';'));
        if (!Id.empty() && Id.find_first_not_of("0123456789") == std::string::npos)
            return Id;
    }
    return {};
}

// Joins the lines with single spaces, so output spread over several lines fits into one message.
std::string Joined(const std::vector<std::string>& Lines) {
    std::string Text;
    for (const std::string& Line : Lines)
        Text += (Text.empty() ? "" : " ") + Line;
    return Text;
}

} // namespace

// sbatch is looked for first, so a missing install is reported without starting a child. For sinfo
// only success matters; its lines are used only in the message.
std::string SlurmUnavailable() {
    if (!OnPath("sbatch"))
        return "sbatch was not found on PATH";
    const TCommandResult Info = RunSlurmCommand({"sinfo", "-h", "-o", "%P"});
    if (!Info.Ok)
        return "sinfo does not answer: " + Joined(Info.Lines);
    return {};
}

std::string ThisSlurmJob() {
    // Both array variables are needed. For example, 123 and 4 give "123_4", the same form that
    // SubmitQueueJobs returns for each task.
    const std::string Array = EnvText("SLURM_ARRAY_JOB_ID");
    const std::string Task = EnvText("SLURM_ARRAY_TASK_ID");
    if (!Array.empty() && !Task.empty())
        return Array + "_" + Task;
    return EnvText("SLURM_JOB_ID");
}

std::string SlurmTaskScript(const std::vector<std::string>& Ids, const TSlurmOptions& Options) {
    // "set --" makes the quoted ids the positional parameters. Shifting by the task index drops
    // that many of them, so $1 is the id at that place. With ids a, b, c, task 1 runs b. exec
    // makes the task's process the program itself.
    std::string Script = "#!/bin/sh\n# One queue job per array task, picked by its place.\nset --";
    for (const std::string& Id : Ids)
        Script += " " + JoinCommandText({Id});
    Script += "\nshift \"$SLURM_ARRAY_TASK_ID\"\n";
    Script += "exec " + JoinCommandText({Options.Program, "--queue-dir", Options.QueueFolder}) +
              " --run-job \"$1\"\n";
    return Script;
}

std::optional<std::vector<std::string>> SubmitQueueJobs(const std::vector<std::string>& Ids,
                                                        const TSlurmOptions& Options,
                                                        std::string& Error) {
    // sbatch keeps a copy of the script: the file may go once it answered.
    const std::string Script =
        Options.QueueFolder + PathDelim + "slurm-submit-" + UniqueWriterTag() + ".sh";
    if (!SaveLinesToFile(Script, {SlurmTaskScript(Ids, Options)}, "")) {
        Error = "the batch script " + Script + " could not be written";
        return std::nullopt;
    }
    // Slurm makes no folder for the tasks' output: without it they fail.
    const std::string Logs = Options.QueueFolder + PathDelim + "logs";
    ToolzPlatform::MakeFolderPath(Logs);
    // --parsable makes sbatch print only the id that JobIdOf reads. --array=0-(n-1) gives one task
    // per id, which matches the shift in the script. In the log name, %A and %a are the array's id
    // and the task's index, so each task writes its own file.
    std::vector<std::string> Args = {"sbatch",
                                     "--parsable",
                                     "--requeue",
                                     "--job-name=quellmark",
                                     "--array=0-" + std::to_string(Ids.size() - 1),
                                     "--output=" + Logs + PathDelim + "slurm-%A_%a.out"};
    if (!Options.Partition.empty())
        Args.push_back("--partition=" + Options.Partition);
    // The user's words come after the program's options and before the script, so sbatch still
    // reads them as options; the script path must come last.
    Args.insert(Args.end(), Options.ExtraArgs.begin(), Options.ExtraArgs.end());
    Args.push_back(Script);
    const TCommandResult Submitted = RunSlurmCommand(Args);
    ::unlink(Script.c_str());
    const std::string Array = JobIdOf(Submitted.Lines);
    // A successful exit that prints no numeric id also counts as a refusal.
    if (!Submitted.Ok || Array.empty()) {
        Error = "sbatch refused the jobs: " + Joined(Submitted.Lines);
        return std::nullopt;
    }
    std::vector<std::string> Tasks;
    // Names follow the array index: array 123 with three ids gives "123_0", "123_1", "123_2", in
    // the order of Ids.
    for (size_t I = 0; I < Ids.size(); ++I)
        Tasks.push_back(Array + "_" + std::to_string(I));
    return Tasks;
}

std::optional<std::set<std::string>> ListedSlurmJobs() {
    // -h drops the header, -r prints each array task on a line of its own, --me limits the list to
    // this user, and %i prints only the id. Lines that hold a space are not taken as ids.
    const TCommandResult Listed = RunSlurmCommand({"squeue", "-h", "-r", "--me", "-o", "%i"});
    if (!Listed.Ok)
        return std::nullopt;
    std::set<std::string> Jobs;
    for (const std::string& Line : Listed.Lines)
        if (!Line.empty() && Line.find(' ') == std::string::npos)
            Jobs.insert(Line);
    return Jobs;
}

bool CancelSlurmJobs(const std::vector<std::string>& Jobs) {
    // An empty list counts as success and starts no child.
    if (Jobs.empty())
        return true;
    std::vector<std::string> Args = {"scancel"};
    Args.insert(Args.end(), Jobs.begin(), Jobs.end());
    return RunSlurmCommand(Args).Ok;
}
