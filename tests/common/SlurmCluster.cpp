/*
 * Runs a Slurm cluster on this host: munged, then slurmctld, then a slurmd for each of three
 * one-CPU nodes, all under setpriv and all sharing one scratch folder. Start writes a
 * configuration on free ports and starts the stages in order; the first failing stage leaves its
 * reason in Why and stops the rest. Every daemon and client command gets SLURM_CONF through
 * Environment. KillNode and the destructor find the processes to kill by that environment entry,
 * or by SLURMD_NODENAME, or by slurmstepd spool sockets, and then kill every member of their
 * sessions until none is left.
 */
#include "SlurmCluster.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace qm_test {

using namespace std::chrono_literals;

namespace {

// The partition line n[1-3] and the per-node ports, Ports[I + 1], must match this list.
const std::vector<std::string> NodeList = {"n1", "n2", "n3"};

// Client commands take a while each: no busy loop.
bool Poll(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
    // There is a 200 ms pause between checks.
    return WaitFor(Condition, Limit, 200ms);
}

// Ports nobody listens on now, all held until the last is found so that
// they differ.
std::vector<int> FreePorts(size_t Count) {
    // Each socket stays bound until return, so the kernel cannot hand out the same port twice. The
    // sockets close when Held goes out of scope. Any failure returns an empty list, which Start
    // reports as no room.
    std::vector<TFd> Held;
    std::vector<int> Ports;
    while (Ports.size() < Count) {
        TFd Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        // The zeroed address binds port 0, which makes the kernel choose a port; getsockname then
        // reads that choice back.
        socklen_t Size = sizeof Address;
        sockaddr* Generic = reinterpret_cast<sockaddr*>(&Address);
        if (Socket.Get() < 0 || bind(Socket.Get(), Generic, Size) != 0 ||
            getsockname(Socket.Get(), Generic, &Size) != 0)
            return {};
        Ports.push_back(ntohs(Address.sin_port));
        Held.push_back(std::move(Socket));
    }
    return Ports;
}

// slurmctld insists on being the host SlurmctldHost names.
std::string ShortHostName() {
    char Name[256] = {};
    // Leaving one byte spare keeps the name terminated. When there is no name, "localhost" is
    // used.
    if (gethostname(Name, sizeof Name - 1) != 0)
        return "localhost";
    const std::string Full = Name;
    // Only the first label is kept: "a.b.c" gives "a".
    return Full.substr(0, Full.find('.'));
}

// munged refuses a key that others may read.
bool WriteMungeKey(const std::string& Path) {
    std::string Key(1024, '\0');
    std::ifstream Random("/dev/urandom", std::ios::binary);
    if (!Random.read(Key.data(), std::streamsize(Key.size())))
        return false;
    // O_EXCL refuses an existing file. The mode given to open passes through the umask, so fchmod
    // sets 0400 exactly. A short write counts as failure.
    const TFd File(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400));
    return File.Get() >= 0 && fchmod(File.Get(), 0400) == 0 &&
           write(File.Get(), Key.data(), Key.size()) == ssize_t(Key.size());
}

// Text without a newline comes back whole, and empty text stays empty.
std::string FirstLine(const std::string& Text) {
    return Text.substr(0, Text.find('\n'));
}

std::string Tail(const std::string& Path) {
    const std::string Text = ReadFile(Path);
    // Only the last 3000 bytes are kept, enough for a failure message.
    return Text.size() > 3000 ? Text.substr(Text.size() - 3000) : Text;
}

bool HasEnvironmentEntry(pid_t Pid, const std::string& Entry) {
    // Entries in environ end in NUL. Adding a leading NUL lets the first entry match as well, and
    // only a whole entry can match, never a prefix of a longer value. An unreadable file gives no
    // match.
    const std::string Environment =
        std::string(1, '\0') + ReadFile("/proc/" + std::to_string(Pid) + "/environ");
    return Environment.find('\0' + Entry + '\0') != std::string::npos;
}

// Everything in these sessions; never our own, which the daemons share.
std::vector<pid_t> SessionMembers(const std::set<pid_t>& Sessions) {
    std::vector<pid_t> Members;
    const pid_t Ours = getsid(0);
    for (const TProcStat& Stat : ProcessStats()) {
        const pid_t Session = getsid(Stat.Pid);
        // Zombies are skipped, since a kill can do no more to them.
        if (Stat.State != 'Z' && Session != Ours && Sessions.contains(Session))
            Members.push_back(Stat.Pid);
    }
    return Members;
}

// Kills what Find names until it names nothing; false when that takes
// too long.
bool KillUntilGone(const std::function<std::vector<pid_t>()>& Find) {
    // Each pass SIGKILLs what Find names, and the sweep ends only at a pass that finds nothing. It
    // gives up after 10 s.
    return Poll(
        [&] {
            const std::vector<pid_t> Left = Find();
            for (const pid_t Pid : Left)
                kill(Pid, SIGKILL);
            return Left.empty();
        },
        10s);
}

// The jobs whose slurmstepd listens in the node's spool folder: a socket
// named NODE_JOB.STEP each, there before the job's first process.
std::set<std::string> JobsInSpool(const fs::path& Spool, const std::string& Node) {
    std::set<std::string> Jobs;
    std::error_code Error;
    // A missing folder yields no entries instead of throwing.
    for (const fs::directory_entry& Entry : fs::directory_iterator(Spool, Error)) {
        const std::string Name = Entry.path().filename().string();
        // For example, with Node "n1", the name "n1_42.0" gives "42".
        if (Name.rfind(Node + "_", 0) == 0 && Name.find('.') != std::string::npos)
            Jobs.insert(Name.substr(Node.size() + 1, Name.find('.') - Node.size() - 1));
    }
    return Jobs;
}

} // namespace

const std::vector<std::string>& TSlurmCluster::NodeNames() {
    return NodeList;
}

std::string TSlurmCluster::WhyNotHere() {
    // When the process is root, the empty reason means the cluster can run.
    if (geteuid() != 0)
        return "The test cluster's slurmd runs jobs as their users and needs root.";
    return {};
}

TSlurmCluster::TSlurmCluster() {
    Why = WhyNotHere();
    // Start runs only when root. The generic reason is used only if Start failed without giving
    // one of its own.
    if (Why.empty() && !Start() && Why.empty())
        Why = "The cluster did not start.";
}

TSlurmCluster::~TSlurmCluster() {
    // No slurmd left to start another slurmstepd while the rest is swept.
    Nodes.clear();
    Controller.reset();
    // The sweep takes the processes marked with SLURM_CONF plus every member of their sessions,
    // which catches job processes that lack the mark.
    KillUntilGone([&] {
        std::vector<pid_t> Found = OwnProcesses();
        std::set<pid_t> Sessions;
        for (const pid_t Pid : Found)
            Sessions.insert(getsid(Pid));
        for (const pid_t Pid : SessionMembers(Sessions))
            Found.push_back(Pid);
        return Found;
    });
    // munged goes last, after everything else that was started has gone.
    Munged.reset();
}

bool TSlurmCluster::Start() {
    // This goes to every daemon and client, and it is also the mark OwnProcesses looks for.
    Environment["SLURM_CONF"] = ConfigPath();
    // Four ports: Ports[0] for the controller and Ports[1..3] for n1..n3.
    Ports = FreePorts(1 + NodeList.size());
    std::error_code Error;
    for (const char* Folder : {"munge", "state", "work"})
        fs::create_directories(Dir.Path() / Folder, Error);
    for (const std::string& Node : NodeList)
        fs::create_directories(Dir.Path() / "spool" / Node, Error);
    if (Ports.empty() || Error || !WriteConfig()) {
        Why = "No room for the cluster in " + Dir.Path().string() + ".";
        return false;
    }
    // The stages run in order, and the chain stops at the first one that fails.
    return StartMunge() && StartController() && StartNodes();
}

bool TSlurmCluster::WriteConfig() {
    const std::string Host = ShortHostName(), Folder = Dir.Path().string();
    std::ostringstream Text;
    // %n expands to the node's name, so each slurmd gets its own spool, pid and log files.
    // SlurmdTimeout=10 lets the controller declare a killed node down within seconds.
    // ReturnToService=2 lets a down node return once it registers again.
    Text << "ClusterName=quellmark\n"
         << "SlurmctldHost=" << Host << "(127.0.0.1)\nSlurmctldPort=" << Ports[0]
         << "\nSlurmdPort=" << Ports[1] << "\nSlurmUser=root\nSlurmdUser=root\n"
         << "AuthType=auth/munge\nCredType=cred/munge\n"
         // A requeued job waits cred_expire before it starts again: 120 s unless set.
         << "AuthInfo=socket=" << MungeSocket() << ",cred_expire=10\n"
         << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
         << "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
         // Jobs become eligible again between the main scheduler's rare passes.
         << "SchedulerType=sched/backfill\nSchedulerParameters=bf_interval=1\n"
         << "StateSaveLocation=" << Folder << "/state\nSlurmdSpoolDir=" << Folder
         << "/spool/%n\nSlurmctldPidFile=" << Folder << "/slurmctld.pid\nSlurmdPidFile=" << Folder
         << "/slurmd-%n.pid\nSlurmctldLogFile=" << Folder
         << "/slurmctld.log\nSlurmdLogFile=" << Folder << "/slurmd-%n.log\n"
         << "SlurmdTimeout=10\nReturnToService=2\nMpiDefault=none\nMailProg=/bin/true\n"
         << "JobCompType=jobcomp/none\nJobAcctGatherType=jobacct_gather/none\n"
         << "AccountingStorageType=accounting_storage/none\n";
    for (size_t I = 0; I < NodeList.size(); ++I)
        Text << "NodeName=" << NodeList[I] << " NodeHostname=" << Host
             << " NodeAddr=127.0.0.1 Port=" << Ports[I + 1] << " CPUs=1\n";
    Text << "PartitionName=test Nodes=n[1-3] Default=YES MaxTime=INFINITE State=UP\n";
    return WriteFile(ConfigPath(), Text.str());
}

std::unique_ptr<TChild> TSlurmCluster::Daemon(const std::vector<std::string>& Args,
                                              const std::string& Output) const {
    // Should the test program die before its destructors run, its daemons
    // die with it.
    std::vector<std::string> Line = {"setpriv", "--pdeathsig", "KILL"};
    Line.insert(Line.end(), Args.begin(), Args.end());
    // TChild lays the cluster Environment over the test's own environment.
    return std::make_unique<TChild>(
        Line, TChildOptions{.OutputPath = Output, .MergeErrors = true, .Environment = Environment});
}

bool TSlurmCluster::StartMunge() {
    const std::string Folder = Dir / "munge";
    if (!WriteMungeKey(Folder + "/key")) {
        Why = "No munge key could be written.";
        return false;
    }
    // --force: munged refuses a socket in a folder that only its owner may
    // enter, as the scratch folder is.
    Munged = Daemon({"munged", "--foreground", "--force", "--socket=" + MungeSocket(),
                     "--key-file=" + Folder + "/key", "--pid-file=" + Folder + "/pid",
                     "--log-file=" + Folder + "/log", "--seed-file=" + Folder + "/seed"},
                    Folder + "/out");
    // The wait ends early if munged exits. The check after it decides, because Poll's result is
    // ignored.
    Poll([&] { return fs::exists(MungeSocket()) || !IsLive(Munged->Pid()); }, 10s);
    if (!fs::exists(MungeSocket()))
        Why = "munged did not start:\n" + Tail(Folder + "/out");
    return Why.empty();
}

bool TSlurmCluster::StartController() {
    Controller = Daemon({"slurmctld", "-D"}, Dir / "slurmctld.out");
    // An sinfo that exits 0 means slurmctld answers. The wait stops early if the controller has
    // died.
    Poll([&] { return Client({"sinfo", "-h"}).ExitCode == 0 || !IsLive(Controller->Pid()); }, 30s);
    if (Client({"sinfo", "-h"}).ExitCode != 0)
        Why = "slurmctld did not start:\n" + Tail(Dir / "slurmctld.out");
    return Why.empty();
}

bool TSlurmCluster::StartNodes() {
    for (const std::string& Node : NodeList)
        Nodes[Node] = Daemon({"slurmd", "-D", "-N", Node}, Dir / ("slurmd-" + Node + ".out"));
    // A node that sinfo does not list counts as not idle.
    const auto AllIdle = [&] {
        const std::map<std::string, std::string> States = NodeStates();
        for (const std::string& Node : NodeList)
            if (!States.contains(Node) || States.at(Node) != "idle")
                return false;
        return true;
    };
    if (!Poll(AllIdle, 30s))
        Why = "The nodes did not become idle:\n" + Client({"sinfo", "-N"}).Out +
              Tail(Dir / "slurmctld.log");
    return Why.empty();
}

TOutcome TSlurmCluster::Client(const std::vector<std::string>& Args) const {
    // Each command has a 30 s limit.
    return RunProgram(Args, {.Environment = Environment}, 30s);
}

std::optional<long> TSlurmCluster::Sbatch(const std::vector<std::string>& Args) const {
    // With --parsable the output starts with the job id, which from_chars reads up to the first
    // non-digit: "57\n" gives 57. --chdir makes the job's relative files land in Folder().
    std::vector<std::string> Line = {"sbatch", "--parsable", "--chdir=" + Work.string()};
    Line.insert(Line.end(), Args.begin(), Args.end());
    const TOutcome Done = Client(Line);
    long Job = 0;
    const char* End = Done.Out.data() + Done.Out.size();
    const std::from_chars_result Read = std::from_chars(Done.Out.data(), End, Job);
    if (Done.ExitCode != 0 || Read.ec != std::errc() || Read.ptr == Done.Out.data())
        return std::nullopt;
    return Job;
}

bool TSlurmCluster::WaitForJobsDone(std::chrono::milliseconds Limit) const {
    return Poll(
        [&] {
            const TOutcome Queue = Client({"squeue", "-h", "-o", "%i"});
            // A failing squeue does not count as done; only an empty list from a successful run
            // does.
            return Queue.ExitCode == 0 && Queue.Out.empty();
        },
        Limit);
}

std::map<std::string, std::string> TSlurmCluster::NodeStates() const {
    std::map<std::string, std::string> States;
    // With -N there is one line per node, such as "n1 idle". A controller that does not answer
    // leaves the map empty.
    std::istringstream Lines(Client({"sinfo", "-h", "-N", "-o", "%N %T"}).Out);
    for (std::string Node, State; Lines >> Node >> State;)
        States[Node] = State;
    return States;
}

std::string TSlurmCluster::JobState(long Job) const {
    // With -t all, finished jobs are included too. Only the first line is kept.
    return FirstLine(
        Client({"squeue", "-h", "-t", "all", "-j", std::to_string(Job), "-o", "%T"}).Out);
}

std::string TSlurmCluster::NodeOf(long Job) const {
    return FirstLine(
        Client({"squeue", "-h", "-t", "all", "-j", std::to_string(Job), "-o", "%N"}).Out);
}

bool TSlurmCluster::KillNode(const std::string& Node) {
    const auto Found = Nodes.find(Node);
    // The call fails for an unknown node or one already killed, whose pointer has been reset.
    if (Found == Nodes.end() || !Found->second)
        return false;
    // This kills and reaps the node's slurmd first, so it cannot start a new slurmstepd.
    Found->second.reset();
    // slurmd starts each slurmstepd in a session of its own, which the
    // job's processes share; those processes name their node.
    const std::string Mark = "SLURMD_NODENAME=" + Node;
    return KillUntilGone([&] {
        // Each pass re-reads the spool and the process list, so a slurmstepd that appears between
        // passes is also found.
        const std::set<std::string> Jobs = JobsInSpool(Dir.Path() / "spool" / Node, Node);
        std::set<pid_t> Sessions;
        for (const pid_t Pid : OwnProcesses()) {
            const std::string Command = ReadFile("/proc/" + std::to_string(Pid) + "/cmdline");
            const size_t Open = Command.find("slurmstepd: [");
            // For example, "slurmstepd: [42.batch]" gives "42". Other command lines give "", which
            // names no job.
            const std::string Job = Open == 0 ? Command.substr(13, Command.find('.') - 13) : "";
            if (HasEnvironmentEntry(Pid, Mark) || Jobs.contains(Job))
                Sessions.insert(getsid(Pid));
        }
        return SessionMembers(Sessions);
    });
}

std::vector<pid_t> TSlurmCluster::OwnProcesses() const {
    // The test process itself can carry this entry through the environment it sets, so it is
    // excluded.
    const std::string Mark = "SLURM_CONF=" + ConfigPath();
    std::vector<pid_t> Found;
    for (const TProcStat& Stat : ProcessStats())
        if (Stat.Pid != getpid() && Stat.State != 'Z' && HasEnvironmentEntry(Stat.Pid, Mark))
            Found.push_back(Stat.Pid);
    return Found;
}

} // namespace qm_test
