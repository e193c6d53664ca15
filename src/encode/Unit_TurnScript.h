#pragma once
// A phone's portrait video is stored on its side with a display turn that
// only MP4 carries here. For the other containers the encode reads the
// source through a small script that turns its pictures upright.

#include <cstdint>
#include <string>

// MKV, FLV and raw H.264 (any other name): x264 and qmux cannot carry a
// display turn into them.
bool OutputNeedsTurn(const std::string& OutputFile);

// The script that reads Source and turns it clockwise by Rotation (90, 180
// or 270), as FFmpeg's autorotate shows it. False when Source cannot be
// quoted in a script string.
bool TurnScriptText(const std::string& Source, int32_t Rotation, std::string& Text);

// "The source is turned 90° for display: ..." for the log.
std::string TurnLogLine(int32_t Rotation, const std::string& OutputFile);

// The script of one run, in a file of its own that goes with the owner.
class TTurnScript {
  public:
    TTurnScript() = default;
    ~TTurnScript();
    TTurnScript(const TTurnScript&) = delete;
    TTurnScript& operator=(const TTurnScript&) = delete;

    // Writes Text to a new file in Folder; false when it cannot.
    bool Write(const std::string& Folder, const std::string& Text);
    // Empty until written.
    const std::string& Path() const { return FilePath; }

  private:
    std::string FilePath;
};
