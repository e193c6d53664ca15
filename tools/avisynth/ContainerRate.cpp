#include "ContainerRate.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <climits>
#include <memory>
#include <string_view>

namespace qavs {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* Context) const { avformat_close_input(&Context); }
};
// avformat_open_input puts the options it did not take in place of the
// given ones.
struct Dictionary {
    AVDictionary* Items = nullptr;
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&Items); }
};

std::optional<Fraction> Reduced(AVRational Rate) {
    int Numerator = 0, Denominator = 0;
    if (Rate.num <= 0 || Rate.den <= 0 ||
        !av_reduce(&Numerator, &Denominator, Rate.num, Rate.den, INT_MAX))
        return std::nullopt;
    return Fraction{static_cast<uint32_t>(Numerator), static_cast<uint32_t>(Denominator)};
}

} // namespace

std::optional<Fraction> DeclaredFrameRate(const std::string& Path, int Stream) {
    Dictionary Options;
    if (av_dict_set(&Options.Items, "protocol_whitelist", "file", 0) < 0)
        return std::nullopt;
    AVFormatContext* Opened = nullptr;
    // Only the header is read: no frame is decoded.
    const int Failed =
        avformat_open_input(&Opened, ("file:" + Path).c_str(), nullptr, &Options.Items);
    const std::unique_ptr<AVFormatContext, InputCloser> Input(Opened);
    if (Failed < 0 || Stream < 0 || static_cast<unsigned>(Stream) >= Input->nb_streams)
        return std::nullopt;
    const AVStream& Video = *Input->streams[Stream];
    // The AVI demuxer takes the stream header's dwScale/dwRate as its time base.
    if (std::string_view(Input->iformat->name) == "avi")
        return Reduced(av_inv_q(Video.time_base));
    if (std::optional<Fraction> Average = Reduced(Video.avg_frame_rate))
        return Average;
    return Reduced(Video.r_frame_rate);
}

} // namespace qavs
