// Calls that do not apply to a video-only engine. Audio sources give an
// audio value that only the audio functions take; those pass video through
// untouched, and a clip's audio properties are those of a clip without
// audio. Threading and memory settings change nothing here.

#include "Evaluator.h"
#include "Registry.h"

#include <string>
#include <utility>

namespace qavs {

// The source is kept for nothing but its name: no audio is ever decoded,
// so the file is not even opened.
struct AudioClip {
    std::string Source;
};

namespace {

void AddAudioSource(FunctionTable& T, const std::string& Name, const std::string& Params) {
    T.Add(Name, Params, [Name](CallContext&, const Args& A) {
        if (!A.Has(0))
            throw EvalError(Name + ": no source file given");
        CheckFileName(Name, A.AsString(0));
        return Value(AudioPtr(std::make_shared<AudioClip>(AudioClip{A.AsString(0)})));
    });
}

void AddAudioSources(FunctionTable& T) {
    AddAudioSource(T, "FFAudioSource",
                   "[source]s[track]i[cache]b[cachefile]s[adjustdelay]i[utf8]b[varprefix]s"
                   "[fill_gaps]i[drc_scale]f");
    AddAudioSource(T, "LWLibavAudioSource",
                   "[source]s[stream_index]i[cache]b[cachefile]s[av_sync]b[layout]s[rate]i"
                   "[decoder]s[ff_loglevel]i[cachedir]s[indexingpr]b[drc_scale]f[ff_options]s"
                   "[fill_agaps]i");
    AddAudioSource(T, "LSMASHAudioSource",
                   "[source]s[track]i[skip_priming]b[layout]s[rate]i[decoder]s[ff_loglevel]i"
                   "[drc_scale]f[ff_options]s[skip_tail]b");
    AddAudioSource(T, "WAVSource", "[source]s");
}

Value First(CallContext&, const Args& A) {
    return A.Get(0);
}

// Name(clip, Rest) and Name(audio, Rest) both give their first argument.
void AddPassThrough(FunctionTable& T, const char* Name, const std::string& Rest) {
    T.Add(Name, "c" + Rest, First);
    T.Add(Name, "a" + Rest, First);
}

// The video of two clips, whichever order they come in.
void AddDub(FunctionTable& T, const char* Name) {
    T.Add(Name, "cc", First);
    T.Add(Name, "ca", First);
    T.Add(Name, "ac", [](CallContext&, const Args& A) { return A.Get(1); });
}

// The first of several clips or audio values, as MixAudio and
// MergeChannels give the first clip's video.
void AddMix(FunctionTable& T, const char* Name, const std::string& Rest) {
    for (const char* Pair : {"cc", "ca", "ac", "aa"})
        T.Add(Name, Pair + Rest, First);
}

Value ToAudio(CallContext&, const Args& A) {
    if (const AudioPtr* Audio = std::get_if<AudioPtr>(&A.Get(0)))
        return *Audio;
    return Value(AudioPtr(std::make_shared<AudioClip>(AudioClip{})));
}

void AddMoreAudioFilters(FunctionTable& T) {
    AddMix(T, "MixAudio", "[clip1_factor]f[clip2_factor]f");
    AddMix(T, "MonoToStereo", "");
    T.Add("MergeChannels", ".+", [](CallContext&, const Args& A) {
        for (std::size_t I = 0; I < A.Count(); ++I)
            if (!std::holds_alternative<ClipPtr>(A.Get(I)) &&
                !std::holds_alternative<AudioPtr>(A.Get(I)))
                throw EvalError("MergeChannels: every argument must be a clip");
        return A.Get(0);
    });
    AddPassThrough(T, "GetChannels", "i+");
    AddPassThrough(T, "TimeStretch",
                   "[tempo]f[rate]f[pitch]f[sequence]i[seekwindow]i[overlap]i[quickseek]b[aa]i");
    AddPassThrough(T, "SuperEQ", "s");
    AddPassThrough(T, "SuperEQ", "f*");
    // A clip without its video is audio, which only the audio functions
    // take.
    T.Add("KillVideo", "c", ToAudio);
    T.Add("KillVideo", "a", ToAudio);
    // Avisynth's Tone makes a clip of sound alone: here audio, as the
    // audio sources give.
    T.Add("Tone", "[length]f[frequency]f[samplerate]i[channels]i[type]s[level]f", ToAudio);
}

void AddAudioFilters(FunctionTable& T) {
    AddDub(T, "AudioDub");
    AddDub(T, "AudioDubEx");
    T.Add("KillAudio", "c", First);
    AddPassThrough(T, "AssumeSampleRate", "i");
    AddPassThrough(T, "ResampleAudio", "i");
    AddPassThrough(T, "ResampleAudio", "ii");
    AddPassThrough(T, "SSRC", "i[fast]b");
    AddPassThrough(T, "DelayAudio", "f");
    AddPassThrough(T, "Normalize", "[volume]f[show]b");
    AddPassThrough(T, "Amplify", "f+");
    AddPassThrough(T, "AmplifydB", "f+");
    for (const char* Name : {"ConvertAudioTo8bit", "ConvertAudioTo16bit", "ConvertAudioTo24bit",
                             "ConvertAudioTo32bit", "ConvertAudioToFloat", "ConvertToMono",
                             "GetLeftChannel", "GetRightChannel", "EnsureVBRMP3Sync"})
        AddPassThrough(T, Name, "");
    AddPassThrough(T, "GetChannel", "i+");
}

// Avisynth+'s MT modes, which scripts pass by name.
void AddMtModes(FunctionTable& T) {
    const std::pair<const char*, int> Modes[] = {{"MT_NICE_FILTER", 1},
                                                 {"MT_MULTI_INSTANCE", 2},
                                                 {"MT_SERIALIZED", 3},
                                                 {"MT_SPECIAL_MT", 4}};
    for (const auto& Mode : Modes)
        T.Add(Mode.first, "", [N = Mode.second](CallContext&, const Args&) { return Value(N); });
}

void AddSettings(FunctionTable& T) {
    const auto Nothing = [](CallContext&, const Args&) { return Value(); };
    AddPassThrough(T, "Prefetch", "[threads]i[frames]i");
    T.Add("SetMTMode", "i[threads]i", Nothing);
    T.Add("SetFilterMTMode", "si[force]b", Nothing);
    T.Add("SetCacheMode", "[mode]i", Nothing);
    T.Add("SetMaxCPU", "s", Nothing);
    T.Add("SetPlanarLegacyAlignment", "b", Nothing);
    // Avisynth answers with the limit in MB; here it is the one asked for.
    T.Add("SetMemoryMax", "[amount]i[type]i[index]i",
          [](CallContext&, const Args& A) { return Value(A.AsInt(0, 0)); });
    AddMtModes(T);
}

// Avisynth's answers for a clip without audio, which every clip here is;
// the audio of an audio source is never read, so it has no properties.
void AddAudioProperties(FunctionTable& T) {
    const std::pair<const char*, Value> Silent[] = {
        {"AudioRate", 0},       {"AudioChannels", 0},    {"AudioBits", 0},
        {"AudioLength", 0},     {"AudioLengthF", 0.0},   {"AudioLengthS", std::string("0")},
        {"AudioDuration", 0.0}, {"IsAudioFloat", false}, {"IsAudioInt", false},
    };
    for (const auto& [Name, Answer] : Silent) {
        T.Add(Name, "c", [Answer](CallContext&, const Args&) { return Answer; });
        T.Add(Name, "a", [Name = std::string(Name)](CallContext&, const Args& A) -> Value {
            const std::string& Source = std::get<AudioPtr>(A.Get(0))->Source;
            throw EvalError(Name + ": the audio" +
                            (Source.empty() ? "" : " of \"" + Source + "\"") +
                            " is never read; this engine renders video only");
        });
    }
    // The length split by a divisor, for lengths beyond the int range.
    for (const char* Name : {"AudioLengthLo", "AudioLengthHi"}) {
        T.Add(Name, "c", [](CallContext&, const Args&) { return Value(0); });
        T.Add(Name, "ci", [](CallContext&, const Args&) { return Value(0); });
    }
    T.Add("HasAudio", "c", [](CallContext&, const Args&) { return Value(false); });
    T.Add("HasAudio", "a", [](CallContext&, const Args&) { return Value(true); });
    T.Add("HasVideo", "c", [](CallContext&, const Args&) { return Value(true); });
    T.Add("HasVideo", "a", [](CallContext&, const Args&) { return Value(false); });
}

} // namespace

void RegisterAudioCalls(FunctionTable& T) {
    AddAudioSources(T);
    AddAudioFilters(T);
    AddMoreAudioFilters(T);
    AddAudioProperties(T);
    AddSettings(T);
}

} // namespace qavs
