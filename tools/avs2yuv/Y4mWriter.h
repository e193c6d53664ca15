#pragma once
// Writes frames to a descriptor as YUV4MPEG2 (as ffmpeg's yuv4mpegpipe
// writes 4:2:0), or as bare planes.

#include "Engine.h"

#include <string>

enum class WriteResult { Ok, BrokenPipe, Failed };

std::string Y4mHeader(const qavs::VideoInfo& Info);

class FrameWriter {
  public:
    FrameWriter(int Fd, bool Raw) : FFd(Fd), FRaw(Raw) {}
    WriteResult Start(const qavs::VideoInfo& Info);
    WriteResult Write(const qavs::Frame& F);
    int Errno() const { return FErrno; }

  private:
    int FFd;
    bool FRaw;
    int FErrno = 0;

    WriteResult WriteAll(const void* First, std::size_t FirstSize, const void* Second,
                         std::size_t SecondSize);
};
