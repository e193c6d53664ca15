#include <sys/stat.h>

#include "Unit_SourceGuard.h"

bool SameFile(const std::string& A, const std::string& B) {
    if (A == B)
        return true;
    struct stat StatA {};
    struct stat StatB {};
    // stat follows symbolic links, so a link to the source is the source.
    if (stat(A.c_str(), &StatA) != 0 || stat(B.c_str(), &StatB) != 0)
        return false;
    return StatA.st_dev == StatB.st_dev && StatA.st_ino == StatB.st_ino;
}
