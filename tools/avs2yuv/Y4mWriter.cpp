#include "Y4mWriter.h"

#include <cerrno>
#include <sys/uio.h>

namespace {

// The colour tag as ffmpeg's yuv4mpegpipe writes it for the format.
std::string ColourTag(const qavs::VideoInfo& Info) {
    switch (Info.Type) {
    case qavs::PixelType::YUY2:
    case qavs::PixelType::YV16:
        return " C422 XYSCSS=422";
    case qavs::PixelType::YV24:
        return " C444 XYSCSS=444";
    case qavs::PixelType::Y8:
        return " Cmono";
    default:
        return Info.Chroma == qavs::ChromaPlacement::Left ? " C420mpeg2 XYSCSS=420MPEG2"
                                                          : " C420jpeg XYSCSS=420JPEG";
    }
}

} // namespace

std::string Y4mHeader(const qavs::VideoInfo& Info) {
    return "YUV4MPEG2 W" + std::to_string(Info.Width) + " H" + std::to_string(Info.Height) + " F" +
           std::to_string(Info.FpsNumerator) + ":" + std::to_string(Info.FpsDenominator) + " Ip A" +
           std::to_string(Info.SarNumerator) + ":" + std::to_string(Info.SarDenominator) +
           ColourTag(Info) + "\n";
}

WriteResult FrameWriter::Start(const qavs::VideoInfo& Info) {
    if (FRaw)
        return WriteResult::Ok;
    const std::string Header = Y4mHeader(Info);
    return WriteAll(Header.data(), Header.size(), nullptr, 0);
}

// YUV4MPEG2 knows no packed 4:2:2: Y0 U Y1 V becomes the planes Y, U, V.
const std::vector<uint8_t>& FrameWriter::Planar(const qavs::Frame& F) {
    const std::size_t Pixels = static_cast<std::size_t>(F.Width) * F.Height;
    FPlanes.resize(Pixels * 2);
    uint8_t* Y = FPlanes.data();
    uint8_t* U = Y + Pixels;
    uint8_t* V = U + Pixels / 2;
    const uint8_t* In = F.Data.data();
    for (std::size_t Pair = 0; Pair < Pixels / 2; ++Pair, In += 4) {
        Y[2 * Pair] = In[0];
        U[Pair] = In[1];
        Y[2 * Pair + 1] = In[2];
        V[Pair] = In[3];
    }
    return FPlanes;
}

WriteResult FrameWriter::Write(const qavs::Frame& F) {
    static const char Marker[] = "FRAME\n";
    if (FRaw)
        return WriteAll(F.Data.data(), F.Data.size(), nullptr, 0);
    const std::vector<uint8_t>& Data = F.Type == qavs::PixelType::YUY2 ? Planar(F) : F.Data;
    return WriteAll(Marker, sizeof Marker - 1, Data.data(), Data.size());
}

// One system call per frame while the pipe takes it all.
WriteResult FrameWriter::WriteAll(const void* First, std::size_t FirstSize, const void* Second,
                                  std::size_t SecondSize) {
    iovec Parts[2] = {{const_cast<void*>(First), FirstSize},
                      {const_cast<void*>(Second), SecondSize}};
    int Count = Second ? 2 : 1;
    iovec* Next = Parts;
    while (Count > 0) {
        const ssize_t Written = writev(FFd, Next, Count);
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            FErrno = errno;
            return errno == EPIPE ? WriteResult::BrokenPipe : WriteResult::Failed;
        }
        std::size_t Left = static_cast<std::size_t>(Written);
        while (Count > 0 && Left >= Next->iov_len) {
            Left -= Next->iov_len;
            ++Next;
            --Count;
        }
        if (Count > 0) {
            Next->iov_base = static_cast<char*>(Next->iov_base) + Left;
            Next->iov_len -= Left;
        }
    }
    return WriteResult::Ok;
}
