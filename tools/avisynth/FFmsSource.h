#pragma once
// The video of a media file through ffms2, as its Avisynth FFVideoSource
// delivers it: frames numbered and found by ffms2's index, delivered as
// 8-bit 4:2:0 (or in the format the source function asks for).

#include "Clips.h"
#include "Engine.h"
#include "FFmsConvert.h"
#include "FFmsHandles.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qavs {

class FunctionTable;

struct SourceOptions {
    std::string Caller = "FFVideoSource"; // the script function, named in messages
    std::string Path;
    int Track = -1; // -1: the first video track
    bool Cache = true;
    std::string CacheFile; // "": the default name in the temporary folder
    int FpsNumerator = -1; // above 0: a constant rate, frames picked by time
    int FpsDenominator = 1;
    int Threads = -1;      // decoder threads; 0 or less: one per processor
    std::string Timecodes; // a file to write the track's timecodes to
    int SeekMode = FFMS_SEEK_NORMAL;
    int Width = -1; // above 0: resized to this
    int Height = -1;
    int Resizer = FFMS_RESIZER_BICUBIC;
    // When Path does not exist: what else was tried, for the message.
    std::string Tried;
    // The frames' format by the decoded one (an AVPixelFormat, full-range
    // ones as their plain ones); none: YV12.
    std::function<PixelType(AVPixelFormat)> Format;
    // The rate the file's container declares, as AVISource and
    // DirectShowSource report it, in place of ffms2's average.
    bool DeclaredRate = false;
};

// The bits per sample that a format name such as "YUV420P10", "yuv420p16",
// "P010" or "RGB48" stands for; 8 for names without a depth or unknown ones.
int BitsOfFormat(const std::string& Name);
// Throws EvalError when the format that Param names has deeper samples
// than the engine's 8 bits, rather than deliver 8-bit frames unasked.
void RefuseDeepFormat(const std::string& Caller, const std::string& Param, const std::string& Name);

// Path and Tried for the file a script names, relative to its folder.
void SetSourceFile(SourceOptions& Options, const std::string& ScriptDir, const std::string& Name);

// What ffms2's FFVideoSource also shows as script variables.
struct SourceFacts {
    int SarNumerator = 0, SarDenominator = 0;
    int CropLeft = 0, CropRight = 0, CropTop = 0, CropBottom = 0;
    int ColorSpace = 0, ColorRange = 0;
};

class FFmsSource : public Clip {
  public:
    // Indexes (or finds the index of) and opens the file; throws EvalError.
    explicit FFmsSource(const SourceOptions& Options);
    ~FFmsSource() override;
    FFmsSource(const FFmsSource&) = delete;
    FFmsSource& operator=(const FFmsSource&) = delete;
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    const SourceFacts& Facts() const { return FFacts; }

  private:
    SourceOptions FOptions;
    VideoSourcePtr FVideo;
    VideoInfo FInfo;
    SourceFacts FFacts;
    bool FByTime = false; // fpsnum's constant rate
    double FFirstTime = 0;
    std::unique_ptr<PictureConverter> FConverter;

    std::shared_ptr<FramePool> FPool;
    int FCachedNumber = -1;
    std::shared_ptr<const Frame> FCached;
    std::mutex FLock;

    // Reading ahead: after frame N a worker decodes N + 1, N + 2, ... (a few
    // frames at most) while the caller works on N, so that ffms2's decoder
    // threads never wait for the filters. ffms2 is used by one thread at a
    // time: the caller decodes itself only when the worker is idle.
    struct AheadFrame {
        int Number;
        std::shared_ptr<const Frame> Picture;
        std::exception_ptr Error;
    };
    std::thread FWorker;
    std::condition_variable FWake;
    std::deque<AheadFrame> FAhead;
    int FNext = -1;           // the next frame for the worker; -1: none
    int FInProgress = -1;     // the frame the worker decodes now
    unsigned FGeneration = 0; // changes when reading ahead starts anew
    int FLastAsked = -1;
    bool FStop = false;

    void ReadAhead();
    std::shared_ptr<const Frame> TakeFrame(std::unique_lock<std::mutex>& Hold, int N);
    std::shared_ptr<Frame> Decode(int N);

    IndexPtr Indexed() const;
    int VideoTrack(FFMS_Index& Index) const;
    void WriteTimecodes(FFMS_Index& Index, int Track) const;
    void SetSize();
    void ReadFacts(const FFMS_Frame& First);
    void SetRate(const FFMS_VideoProperties& Properties, int Track);
    const FFMS_Frame& Fetch(int N);
};

// ffms2's resizer names ("BICUBIC", "LANCZOS", ...) in any case; 0 for an
// unknown name.
int ResizerFor(const std::string& Name);

// The source functions of other plugins (AVISource, DirectShowSource,
// LWLibavVideoSource, LSMASHVideoSource), read through FFmsSource.
void RegisterOtherSources(FunctionTable& Table);

} // namespace qavs
