#include "Lav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qmux {

void TOutputCloser::operator()(AVFormatContext* Context) const {
    if (Context->oformat && !(Context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&Context->pb);
    avformat_free_context(Context);
}

std::string ErrorText(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return Text;
}

void Check(int Code, const std::string& What) {
    if (Code < 0)
        throw TMuxError(What + ": " + ErrorText(Code));
}

std::string FileUrl(const std::string& Path) {
    return "file:" + Path;
}

TInput OpenInput(const std::string& Path) {
    AVFormatContext* Raw = avformat_alloc_context();
    if (Raw)
        Raw->protocol_whitelist = av_strdup("file");
    if (!Raw || !Raw->protocol_whitelist) {
        avformat_free_context(Raw);
        throw TMuxError("out of memory");
    }
    // Frees the context when it fails.
    Check(avformat_open_input(&Raw, FileUrl(Path).c_str(), nullptr, nullptr),
          "cannot open \"" + Path + "\"");
    TInput Input(Raw);
    Check(avformat_find_stream_info(Input.get(), nullptr), "cannot read \"" + Path + "\"");
    return Input;
}

TPacket NewPacket() {
    TPacket Packet(av_packet_alloc());
    if (!Packet)
        throw TMuxError("out of memory");
    return Packet;
}

TTempFile::~TTempFile() {
    if (!Kept)
        std::remove(Path.c_str());
}

void TTempFile::MoveOver(const std::string& Target) {
    if (std::rename(Path.c_str(), Target.c_str()) != 0)
        throw TMuxError("cannot replace \"" + Target + "\": " + std::strerror(errno));
    Kept = true;
}

} // namespace qmux
