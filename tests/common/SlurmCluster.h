// A real Slurm cluster on this one host for the tests: its own munged, a
// slurmctld and one slurmd for each of three one-CPU nodes, with their key,
// configuration, state and logs in a scratch folder. Everything it started
// is killed at the end of its scope, whatever the test did with it.
#pragma once

#include "TestKit.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm_test {

class TSlurmCluster {
  public:
    // Starts the daemons and waits until every node is idle.
    TSlurmCluster();
    ~TSlurmCluster();
    TSlurmCluster(const TSlurmCluster&) = delete;
    TSlurmCluster& operator=(const TSlurmCluster&) = delete;

    // Empty when the cluster can run here, else why not.
    static std::string WhyNotHere();
    static const std::vector<std::string>& NodeNames();

    bool Ready() const { return Why.empty(); }
    // Why the cluster did not come up, with the controller's last words.
    const std::string& Failure() const { return Why; }
    // For the jobs' files; also the folder the jobs start in.
    const fs::path& Folder() const { return Work; }

    // What a client command needs; the munge socket comes with the
    // configuration.
    const std::map<std::string, std::string>& ClientEnvironment() const { return Environment; }
    // A client command such as squeue, with that environment.
    TOutcome Client(const std::vector<std::string>& Args) const;
    // sbatch with Args after its own options; the job's id.
    std::optional<long> Sbatch(const std::vector<std::string>& Args) const;
    // No job pending, running or completing any more.
    bool WaitForJobsDone(std::chrono::milliseconds Limit) const;

    // Each node's state as sinfo has it ("idle", "down*"); empty when
    // the controller does not answer.
    std::map<std::string, std::string> NodeStates() const;
    // squeue's state of a job, finished ones too ("RUNNING", "NODE_FAIL");
    // empty when unknown.
    std::string JobState(long Job) const;
    // Where a job runs; empty while it waits.
    std::string NodeOf(long Job) const;

    // The node dies: its slurmd, its slurmstepd and their job processes,
    // all killed at once.
    bool KillNode(const std::string& Node);

  private:
    bool Start();
    bool StartMunge();
    bool StartController();
    bool StartNodes();
    bool WriteConfig();
    std::unique_ptr<TChild> Daemon(const std::vector<std::string>& Args,
                                   const std::string& Output) const;
    // Live processes started by this cluster's daemons or its jobs.
    std::vector<pid_t> OwnProcesses() const;
    std::string ConfigPath() const { return Dir / "slurm.conf"; }
    std::string MungeSocket() const { return Dir / "munge/socket"; }

    TTempDir Dir{"qm-slurm-"};
    fs::path Work = Dir.Path() / "work";
    std::map<std::string, std::string> Environment;
    std::vector<int> Ports; // the controller's, then each node's
    std::unique_ptr<TChild> Munged;
    std::unique_ptr<TChild> Controller;
    std::map<std::string, std::unique_ptr<TChild>> Nodes;
    std::string Why;
};

} // namespace qm_test
