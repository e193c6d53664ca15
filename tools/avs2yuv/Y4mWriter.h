#pragma once
// Writes frames to a descriptor as YUV4MPEG2 (as ffmpeg's yuv4mpegpipe
// writes 4:2:0, 4:2:2, 4:4:4 and grey), or bare as the engine holds them
// (YUY2 packed, RGB as B, G, R (, A) from the top row).

#include "Engine.h"

#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<uint8_t> FPlanes;

    const std::vector<uint8_t>& Planar(const qavs::Frame& F);

    WriteResult WriteAll(const void* First, std::size_t FirstSize, const void* Second,
                         std::size_t SecondSize);
};
