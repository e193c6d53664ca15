#pragma once
// Owners of libavformat's and libavcodec's objects, and their error codes
// as text.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <stdexcept>

#include "LavOwners.h"
#include <string>

namespace qmux {

// Anything that ends the mux; the text is what the log shows.
struct TMuxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using lav::TCodec;
using lav::TFrame;
using lav::TInput;
using lav::TPacket;

// The file goes before the context, as the context does not close it.
struct TOutputCloser {
    void operator()(AVFormatContext* Context) const;
};
using TOutput = std::unique_ptr<AVFormatContext, TOutputCloser>;

std::string ErrorText(int Code);
// Throws "What: <libav's text>" when Code is negative.
void Check(int Code, const std::string& What);

// FFmpeg takes "http:", "concat:" and the like at the front of a name for
// a protocol: Path as a URL that names the local file of that name.
std::string FileUrl(const std::string& Path);
// Opened with its streams probed; neither it nor what it refers to is
// read from anywhere but local files.
TInput OpenInput(const std::string& Path);
TPacket NewPacket();

// A file that is deleted when the owner goes without keeping it.
class TTempFile {
  public:
    explicit TTempFile(std::string Path) : Path(std::move(Path)) {}
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Name() const { return Path; }
    // Renames it over Target; throws when the rename fails.
    void MoveOver(const std::string& Target);

  private:
    std::string Path;
    bool Kept = false;
};

} // namespace qmux
