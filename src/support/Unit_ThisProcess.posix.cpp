#include "Unit_ThisProcess.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <sstream>

const std::string& ThisHostName() {
    static const std::string Name = [] {
        char Buffer[HOST_NAME_MAX + 1] = {};
        if (::gethostname(Buffer, sizeof Buffer - 1) != 0 || Buffer[0] == '\0')
            return std::string("localhost");
        std::string Safe = Buffer;
        for (char& C : Safe) {
            const bool Plain = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                               (C >= '0' && C <= '9') || C == '.' || C == '-' || C == '_';
            if (!Plain)
                C = '_';
        }
        return Safe;
    }();
    return Name;
}

int64_t ProcessStartTicks(int64_t Pid) {
    if (Pid <= 0)
        return 0;
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    if (!std::getline(Stat, Line))
        return 0;
    // The command name may hold spaces and parentheses: fields count from
    // the last ')', whose next is field 3. The start time is field 22.
    const size_t Close = Line.rfind(')');
    if (Close == std::string::npos)
        return 0;
    std::istringstream Fields(Line.substr(Close + 1));
    std::string Field;
    for (int I = 3; I < 22 && Fields >> Field; ++I) {
    }
    int64_t Ticks = 0;
    return Fields >> Ticks ? Ticks : 0;
}

std::string UniqueWriterTag() {
    static std::atomic<unsigned> Counter{0};
    return ThisHostName() + "-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
}
