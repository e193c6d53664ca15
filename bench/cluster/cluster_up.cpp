// Keeps the test cluster (tests/common/SlurmCluster.h) up for a script:
// prints "export NAME=VALUE" lines for its clients, then "ready", and
// stops every daemon once standard input closes.

#include "SlurmCluster.h"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    if (const std::string Why = qm_test::TSlurmCluster::WhyNotHere(); !Why.empty()) {
        std::fprintf(stderr, "%s\n", Why.c_str());
        return 2;
    }
    qm_test::TSlurmCluster Cluster;
    if (!Cluster.Ready()) {
        std::fprintf(stderr, "%s\n", Cluster.Failure().c_str());
        return 1;
    }
    for (const auto& [Name, Value] : Cluster.ClientEnvironment())
        std::printf("export %s='%s'\n", Name.c_str(), Value.c_str());
    std::printf("export QM_CLUSTER_DIR='%s'\nready\n", Cluster.Folder().c_str());
    std::fflush(stdout);
    // The daemons go with the cluster's scope, not with a signal's kill.
    for (std::string Line; std::getline(std::cin, Line);) {
    }
    return 0;
}
