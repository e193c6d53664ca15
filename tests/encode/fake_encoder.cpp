// Stands in for x264 where the real one cannot misbehave on demand.
// Usage: qm_fake_encoder MODE [x264 arguments...]
//   old        --version reports revision 1646
//   noversion  --version prints no version line
//   crash      the encode dies of SIGSEGV after a few lines
//   fail       the encode prints an error and exits with 1
//   flood      the encode prints 20000 progress lines, then succeeds
//   args       the encode prints each argument on a line of its own and,
//              like x264, reads a --stdin input to its end
// In every mode but old and noversion, --version reports revision 3095.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Version(const std::string& Mode) {
    if (Mode == "old")
        std::printf("x264 0.98.1646 8a9608b\n");
    else if (Mode == "noversion")
        std::printf("this is no encoder\n");
    else
        std::printf("x264 0.164.3095 baee400\nbuilt on Jan  1 2026, gcc: 12.2.0\n");
    return 0;
}

int Flood() {
    for (int I = 0; I < 20000; ++I)
        std::fprintf(stderr, "[%d.%d%%] %d/20000 frames, 900.00 fps, 10.00 kb/s, eta 0:00:01\r",
                     I / 200, (I / 20) % 10, I + 1);
    std::fprintf(stderr, "\nx264 [info]: frame I:1 Avg QP:10.00 size: 100\n");
    std::printf("encoded 20000 frames, 900.00 fps, 10.00 kb/s\n");
    return 0;
}

void DrainStdin() {
    char Buffer[4096];
    while (std::fread(Buffer, 1, sizeof Buffer, stdin) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string Mode = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "--version") == 0)
        return Version(Mode);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (Mode == "crash") {
        std::fprintf(stderr, "x264 [info]: profile High, level 1.1\n[10.0%%] 1/10 frames\n");
        std::raise(SIGSEGV);
    }
    if (Mode == "fail") {
        std::fprintf(stderr, "x264 [error]: could not open input file\n");
        return 1;
    }
    if (Mode == "flood")
        return Flood();
    if (Mode == "args") {
        bool FromStdin = false;
        for (int I = 2; I < argc; ++I) {
            std::printf("arg: %s\n", argv[I]);
            FromStdin = FromStdin || std::strcmp(argv[I], "--stdin") == 0;
        }
        // Leaving the pipe unread would end the renderer by SIGPIPE.
        if (FromStdin)
            DrainStdin();
        return 0;
    }
    return 2;
}
