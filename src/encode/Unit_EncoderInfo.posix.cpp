#include <sys/stat.h>

#include "Unit_EncoderInfo.h"

std::string EncoderFileStamp(const std::string& EncoderPath) {
    struct stat Info {};
    if (stat(EncoderPath.c_str(), &Info) != 0)
        return {};
    return std::to_string(Info.st_size) + ":" + std::to_string(Info.st_mtim.tv_sec) + "." +
           std::to_string(Info.st_mtim.tv_nsec) + ":" + std::to_string(Info.st_ino);
}
