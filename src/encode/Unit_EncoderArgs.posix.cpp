#include <sys/stat.h>

#include <ctime>

#include "Unit_EncoderArgs.h"

uint32_t FileAgeDos(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode))
        return 0xFFFFFFFFu;
    std::tm Local{};
    if (::localtime_r(&Info.st_mtime, &Local) == nullptr)
        return 0xFFFFFFFFu;
    return PackDosDateTime(Local);
}
