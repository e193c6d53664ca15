#include "Y4mWriter.h"

#include <cerrno>
#include <sys/uio.h>

std::string Y4mHeader(const qavs::VideoInfo& Info) {
    const bool Left = Info.Chroma == qavs::ChromaPlacement::Left;
    return "YUV4MPEG2 W" + std::to_string(Info.Width) + " H" + std::to_string(Info.Height) + " F" +
           std::to_string(Info.FpsNumerator) + ":" + std::to_string(Info.FpsDenominator) + " Ip A" +
           std::to_string(Info.SarNumerator) + ":" + std::to_string(Info.SarDenominator) +
           (Left ? " C420mpeg2 XYSCSS=420MPEG2\n" : " C420jpeg XYSCSS=420JPEG\n");
}

WriteResult FrameWriter::Start(const qavs::VideoInfo& Info) {
    if (FRaw)
        return WriteResult::Ok;
    const std::string Header = Y4mHeader(Info);
    return WriteAll(Header.data(), Header.size(), nullptr, 0);
}

WriteResult FrameWriter::Write(const qavs::Frame& F) {
    static const char Marker[] = "FRAME\n";
    if (FRaw)
        return WriteAll(F.Data.data(), F.Data.size(), nullptr, 0);
    return WriteAll(Marker, sizeof Marker - 1, F.Data.data(), F.Data.size());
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
