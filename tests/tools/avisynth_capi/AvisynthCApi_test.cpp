// libavisynth.so driven through dlopen/dlsym the way x264's avs demuxer
// drives it, checked against the engine's own results.

#include "AvisynthC.h"
#include "Engine.h"
#include "TestKit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qm_test;

// The entry points, looked up by name as a loader of the library does.
struct Api {
#define QAVS_ENTRY(Name) decltype(&::Name) Name = nullptr;
#define QAVS_ENTRIES(X)                                                                            \
    X(avs_create_script_environment)                                                               \
    X(avs_delete_script_environment)                                                               \
    X(avs_get_error)                                                                               \
    X(avs_function_exists)                                                                         \
    X(avs_invoke)                                                                                  \
    X(avs_release_value)                                                                           \
    X(avs_copy_value)                                                                              \
    X(avs_take_clip)                                                                               \
    X(avs_set_to_clip)                                                                             \
    X(avs_release_clip)                                                                            \
    X(avs_copy_clip)                                                                               \
    X(avs_clip_get_error)                                                                          \
    X(avs_get_video_info)                                                                          \
    X(avs_get_frame)                                                                               \
    X(avs_release_video_frame)                                                                     \
    X(avs_copy_video_frame)                                                                        \
    X(avs_get_pitch_p)                                                                             \
    X(avs_get_row_size_p)                                                                          \
    X(avs_get_height_p)                                                                            \
    X(avs_get_read_ptr_p)                                                                          \
    X(avs_is_yv24)                                                                                 \
    X(avs_is_yv16)                                                                                 \
    X(avs_is_yv12)                                                                                 \
    X(avs_is_yv411)                                                                                \
    X(avs_is_y8)                                                                                   \
    X(avs_is_rgb48)                                                                                \
    X(avs_is_rgb64)                                                                                \
    X(avs_is_yuv444p16)                                                                            \
    X(avs_is_yuv422p16)                                                                            \
    X(avs_is_yuv420p16)                                                                            \
    X(avs_is_y16)                                                                                  \
    X(avs_is_444)                                                                                  \
    X(avs_is_422)                                                                                  \
    X(avs_is_420)                                                                                  \
    X(avs_is_y)                                                                                    \
    X(CreateScriptEnvironment)
    QAVS_ENTRIES(QAVS_ENTRY)
#undef QAVS_ENTRY
};

class Library {
  public:
    Library() : Handle(dlopen(QM_BIN_DIR "/libavisynth.so", RTLD_NOW | RTLD_LOCAL)) {
        if (!Handle)
            return;
#define QAVS_LOOKUP(Name)                                                                          \
    Entries.Name = reinterpret_cast<decltype(Entries.Name)>(dlsym(Handle, #Name));                 \
    Missing += Entries.Name ? "" : " " #Name;
        QAVS_ENTRIES(QAVS_LOOKUP)
#undef QAVS_LOOKUP
    }
    ~Library() {
        if (Handle)
            dlclose(Handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* Handle;
    Api Entries;
    std::string Missing;
};

const Api* Avs = nullptr;

struct EnvDeleter {
    void operator()(AVS_ScriptEnvironment* Env) const { Avs->avs_delete_script_environment(Env); }
};
using EnvPtr = std::unique_ptr<AVS_ScriptEnvironment, EnvDeleter>;

struct ClipDeleter {
    void operator()(AVS_Clip* Clip) const { Avs->avs_release_clip(Clip); }
};
using ClipHandle = std::unique_ptr<AVS_Clip, ClipDeleter>;

struct FrameDeleter {
    void operator()(AVS_VideoFrame* Frame) const { Avs->avs_release_video_frame(Frame); }
};
using FrameHandle = std::unique_ptr<AVS_VideoFrame, FrameDeleter>;

// Releases a value when it goes out of scope.
class ValueHolder {
  public:
    explicit ValueHolder(AVS_Value Held) : V(Held) {}
    ~ValueHolder() { Avs->avs_release_value(V); }
    ValueHolder(const ValueHolder&) = delete;
    ValueHolder& operator=(const ValueHolder&) = delete;
    AVS_Value V;
};

AVS_Value Int(int I) {
    AVS_Value V{};
    V.type = 'i';
    V.d.integer = I;
    return V;
}

AVS_Value Bool(bool B) {
    AVS_Value V{};
    V.type = 'b';
    V.d.boolean = B;
    return V;
}

AVS_Value Float(float F) {
    AVS_Value V{};
    V.type = 'f';
    V.d.floating_pt = F;
    return V;
}

AVS_Value Text(const char* S) {
    AVS_Value V{};
    V.type = 's';
    V.d.string = S;
    return V;
}

AVS_Value Array(const AVS_Value* Items, int Count) {
    AVS_Value V{};
    V.type = 'a';
    V.d.array = Items;
    V.array_size = static_cast<short>(Count);
    return V;
}

std::string ErrorText(const AVS_Value& V) {
    return V.type == 'e' && V.d.string ? V.d.string : "(no error)";
}

// The engine's own message for a script that fails.
std::string EngineError(const std::string& Path) {
    try {
        qavs::Environment Engine;
        Engine.EvaluateFile(Path);
    } catch (const qavs::ScriptError& E) {
        return E.what();
    }
    return "(the engine accepted " + Path + ")";
}

// Reads the planes through the accessors, as x264 does, row by row.
void ExpectSamePlanes(const AVS_VideoFrame* Frame, const qavs::Frame& Own) {
    const int Planes[3] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
    for (int P = 0; P < 3; ++P) {
        const int Width = Own.PlaneWidth(P);
        ASSERT_EQ(Avs->avs_get_row_size_p(Frame, Planes[P]), Width);
        ASSERT_EQ(Avs->avs_get_height_p(Frame, Planes[P]), Own.PlaneHeight(P));
        const int Pitch = Avs->avs_get_pitch_p(Frame, Planes[P]);
        ASSERT_GE(Pitch, Width);
        const uint8_t* Row = Avs->avs_get_read_ptr_p(Frame, Planes[P]);
        for (int Y = 0; Y < Own.PlaneHeight(P); ++Y, Row += Pitch)
            ASSERT_EQ(std::memcmp(Row, Own.PlaneData(P) + size_t(Y) * Width, Width), 0)
                << "plane " << P << " row " << Y;
    }
}

class CApi : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Lib = std::make_unique<Library>();
        Avs = &Lib->Entries;
    }
    static void TearDownTestSuite() {
        Avs = nullptr;
        Lib.reset();
    }

    void SetUp() override {
        ASSERT_NE(Lib->Handle, nullptr) << dlerror();
        ASSERT_EQ(Lib->Missing, "") << "entries missing from libavisynth.so";
    }

    std::string Script(const std::string& Name, const std::string& Body) const {
        WriteFile(Dir / Name, Body + "\n");
        return Dir / Name;
    }

    static EnvPtr NewEnv(int Version = 2) {
        return EnvPtr(Avs->avs_create_script_environment(Version));
    }

    static AVS_Value Import(AVS_ScriptEnvironment* Env, const std::string& Path) {
        return Avs->avs_invoke(Env, "Import", Text(Path.c_str()), nullptr);
    }

    static inline std::unique_ptr<Library> Lib;
    TTempDir Dir{"qavs-capi-"};
};

TEST_F(CApi, ExportsTheInterfaceAndNothingOfTheEngine) {
    // Every entry was found (SetUp); the C++ entry answers null by design.
    EXPECT_EQ(Avs->CreateScriptEnvironment(AvsInterfaceVersion), nullptr);
    // qavs::Environment::Environment() stays private to the library.
    EXPECT_EQ(dlsym(Lib->Handle, "_ZN4qavs11EnvironmentC1Ev"), nullptr);
    EXPECT_EQ(dlsym(Lib->Handle, "_ZN4qavs11EnvironmentC2Ev"), nullptr);
}

TEST_F(CApi, ReportsAVersionAsX264ExpectsIt) {
    EnvPtr Env = NewEnv();
    ASSERT_NE(Env, nullptr);
    EXPECT_EQ(Avs->avs_get_error(Env.get()), nullptr);
    ASSERT_TRUE(Avs->avs_function_exists(Env.get(), "VersionNumber"));
    EXPECT_TRUE(Avs->avs_function_exists(Env.get(), "import"));
    EXPECT_FALSE(Avs->avs_function_exists(Env.get(), "NoSuchFunctionAnywhere"));

    ValueHolder Version(Avs->avs_invoke(Env.get(), "VersionNumber", Array(nullptr, 0), nullptr));
    ASSERT_EQ(Version.V.type, 'f') << ErrorText(Version.V);
    EXPECT_GE(Version.V.d.floating_pt, 2.5f);
}

// x264's whole conversation for one script, frames compared byte by byte.
TEST_F(CApi, DeliversTheEnginesFrames) {
    const std::string Path =
        Script("bars.avs", "ColorBars(320, 240, pixel_type=\"YV12\").Trim(0, 4)");
    qavs::Environment Engine;
    const qavs::ClipPtr Expected = std::get<qavs::ClipPtr>(Engine.EvaluateFile(Path));
    const qavs::VideoInfo Want = Expected->Info();

    EnvPtr Env = NewEnv();
    AVS_Value Result = Import(Env.get(), Path);
    ASSERT_EQ(Result.type, 'c') << ErrorText(Result);
    ValueHolder MtTest(Avs->avs_invoke(Env.get(), "GetMTMode", Bool(false), nullptr));
    EXPECT_NE(MtTest.V.type, 'i');
    ClipHandle Clip(Avs->avs_take_clip(Result, Env.get()));
    Avs->avs_release_value(Result);
    ASSERT_NE(Clip, nullptr);

    const AVS_VideoInfo* Info = Avs->avs_get_video_info(Clip.get());
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->width, Want.Width);
    EXPECT_EQ(Info->height, Want.Height);
    EXPECT_EQ(Info->fps_numerator, Want.FpsNumerator);
    EXPECT_EQ(Info->fps_denominator, Want.FpsDenominator);
    EXPECT_EQ(Info->num_frames, 5);
    EXPECT_EQ(Info->image_type & AVS_IT_FIELDBASED, 0);
    EXPECT_TRUE(Avs->avs_is_yv12(Info) && Avs->avs_is_420(Info));
    EXPECT_FALSE(Avs->avs_is_yv24(Info) || Avs->avs_is_yv16(Info) || Avs->avs_is_yv411(Info) ||
                 Avs->avs_is_y8(Info) || Avs->avs_is_444(Info) || Avs->avs_is_422(Info) ||
                 Avs->avs_is_y(Info) || Avs->avs_is_yuv420p16(Info) || Avs->avs_is_y16(Info) ||
                 Avs->avs_is_rgb48(Info) || Avs->avs_is_rgb64(Info));

    for (int N = 0; N < Info->num_frames; ++N) {
        FrameHandle Frame(Avs->avs_get_frame(Clip.get(), N));
        ASSERT_EQ(Avs->avs_clip_get_error(Clip.get()), nullptr);
        ASSERT_NE(Frame, nullptr);
        SCOPED_TRACE("frame " + std::to_string(N));
        ExpectSamePlanes(Frame.get(), *Expected->GetFrame(N));
    }
}

// Each format with Avisynth's pixel_type and its planes as Avisynth lays
// them out: packed formats and Y8 in one plane, RGB rows bottom-up.
TEST_F(CApi, DeliversEveryFormatAsAvisynthDoes) {
    const struct {
        const char* Convert;
        unsigned PixelType;
    } Cases[] = {
        {"ConvertToYV12", 0xA0000008u},
        {"ConvertToI420", 0xA0000010u},
        {"ConvertToYUY2", 0x60000004u},
        {"ConvertToY8", 0xE0000000u},
        {"ConvertToRGB24", 0x50000001u},
        {"ConvertToRGB32", 0x50000002u},
        {"ConvertToYV16", 0},
        {"ConvertToYV24", 0}, // checked through avs_is_*
    };
    EnvPtr Env = NewEnv();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Convert);
        const std::string Path =
            Script("fmt.avs", "ColorBars(64, 48, pixel_type=\"YV24\").Trim(0, 0)." +
                                  std::string(C.Convert) + "()");
        qavs::Environment Engine;
        const std::shared_ptr<const qavs::Frame> Own =
            std::get<qavs::ClipPtr>(Engine.EvaluateFile(Path))->GetFrame(0);
        AVS_Value Result = Import(Env.get(), Path);
        ASSERT_EQ(Result.type, 'c') << ErrorText(Result);
        ClipHandle Clip(Avs->avs_take_clip(Result, Env.get()));
        Avs->avs_release_value(Result);
        const AVS_VideoInfo* Info = Avs->avs_get_video_info(Clip.get());
        if (C.PixelType)
            EXPECT_EQ(static_cast<unsigned>(Info->pixel_type), C.PixelType);
        else if (Own->Type == qavs::PixelType::YV16)
            EXPECT_TRUE(Avs->avs_is_yv16(Info) && Avs->avs_is_422(Info) && !Avs->avs_is_yv24(Info));
        else
            EXPECT_TRUE(Avs->avs_is_yv24(Info) && Avs->avs_is_444(Info) && !Avs->avs_is_yv16(Info));

        FrameHandle Frame(Avs->avs_get_frame(Clip.get(), 0));
        ASSERT_NE(Frame, nullptr);
        const int Planes[3] = {AVS_PLANAR_Y, AVS_PLANAR_U, AVS_PLANAR_V};
        const bool BottomUp = qavs::IsRgb(Own->Type);
        for (int P = 0; P < 3; ++P) {
            if (P >= Own->Planes()) {
                EXPECT_EQ(Avs->avs_get_pitch_p(Frame.get(), Planes[P]), 0);
                EXPECT_EQ(Avs->avs_get_read_ptr_p(Frame.get(), Planes[P]), nullptr);
                continue;
            }
            const int Bytes = Own->RowBytes(P), Rows = Own->PlaneHeight(P);
            ASSERT_EQ(Avs->avs_get_row_size_p(Frame.get(), Planes[P]), Bytes);
            ASSERT_EQ(Avs->avs_get_height_p(Frame.get(), Planes[P]), Rows);
            const int Pitch = Avs->avs_get_pitch_p(Frame.get(), Planes[P]);
            const uint8_t* Row = Avs->avs_get_read_ptr_p(Frame.get(), Planes[P]);
            for (int Y = 0; Y < Rows; ++Y, Row += Pitch) {
                const int OwnRow = BottomUp ? Rows - 1 - Y : Y;
                ASSERT_EQ(std::memcmp(Row, Own->PlaneData(P) + size_t(OwnRow) * Bytes, Bytes), 0)
                    << "plane " << P << " row " << Y;
            }
        }
    }
}

TEST_F(CApi, ScriptErrorsComeBackAsErrorValues) {
    const std::string Cases[] = {
        Script("syntax.avs", "BlankClip(length=10\nTrim(0, 3)"),
        Script("unknown.avs", "BlankClip()\nNoSuchFilterAnywhere(3)"),
        Dir / "missing.avs",
    };
    EnvPtr Env = NewEnv();
    for (const std::string& Path : Cases) {
        SCOPED_TRACE(Path);
        ValueHolder Result(Import(Env.get(), Path));
        ASSERT_EQ(Result.V.type, 'e');
        const char* Message = Result.V.d.string;
        const std::string Expected = EngineError(Path);
        EXPECT_EQ(Message, Expected);
        // The text belongs to the environment and outlives further calls.
        ValueHolder Other(Import(Env.get(), Dir / "other-missing.avs"));
        EXPECT_EQ(Message, Expected);
    }
    ValueHolder Unknown(Avs->avs_invoke(Env.get(), "NoSuchFunctionAnywhere", Int(1), nullptr));
    EXPECT_EQ(Unknown.V.type, 'e');
    EXPECT_NE(ErrorText(Unknown.V).find("NoSuchFunctionAnywhere"), std::string::npos);
}

// Positional and named arguments of each type reach the engine's filters.
TEST_F(CApi, PassesArgumentsToTheEngine) {
    EnvPtr Env = NewEnv();
    const AVS_Value BlankArgs[] = {Int(17), Int(64), Int(48), Float(50.0f)};
    const char* BlankNames[] = {"length", "width", "height", "fps"};
    ValueHolder Blank(Avs->avs_invoke(Env.get(), "BlankClip", Array(BlankArgs, 4), BlankNames));
    ASSERT_EQ(Blank.V.type, 'c') << ErrorText(Blank.V);

    const AVS_Value TrimArgs[] = {Blank.V, Int(2), Int(11)};
    ValueHolder Trimmed(Avs->avs_invoke(Env.get(), "Trim", Array(TrimArgs, 3), nullptr));
    ASSERT_EQ(Trimmed.V.type, 'c') << ErrorText(Trimmed.V);
    const AVS_Value FpsArgs[] = {Trimmed.V, Int(24000), Int(1001)};
    const char* FpsNames[] = {nullptr, nullptr, nullptr};
    ValueHolder Slowed(Avs->avs_invoke(Env.get(), "AssumeFPS", Array(FpsArgs, 3), FpsNames));
    ASSERT_EQ(Slowed.V.type, 'c') << ErrorText(Slowed.V);

    ClipHandle Clip(Avs->avs_take_clip(Slowed.V, Env.get()));
    const AVS_VideoInfo* Info = Avs->avs_get_video_info(Clip.get());
    EXPECT_EQ(Info->width, 64);
    EXPECT_EQ(Info->height, 48);
    EXPECT_EQ(Info->num_frames, 10);
    EXPECT_EQ(Info->fps_numerator, 24000u);
    EXPECT_EQ(Info->fps_denominator, 1001u);

    // Arrays inside arguments have no engine equivalent.
    const AVS_Value Nested[] = {Array(BlankArgs, 1)};
    ValueHolder Refused(Avs->avs_invoke(Env.get(), "BlankClip", Array(Nested, 1), nullptr));
    EXPECT_EQ(Refused.V.type, 'e');
}

// Each handle keeps what it needs alive, whatever order they are released in.
TEST_F(CApi, HandlesOutliveTheirSources) {
    const std::string Path =
        Script("blank.avs", "BlankClip(length=3, width=32, height=16, pixel_type=\"YV12\")");
    EnvPtr Env = NewEnv();
    AVS_Value Result = Import(Env.get(), Path);
    ASSERT_EQ(Result.type, 'c') << ErrorText(Result);

    AVS_Value Copy{};
    Avs->avs_copy_value(&Copy, Result);
    Avs->avs_release_value(Result);
    ClipHandle Clip(Avs->avs_take_clip(Copy, Env.get()));
    Avs->avs_release_value(Copy);
    ASSERT_NE(Clip, nullptr);

    ClipHandle Second(Avs->avs_copy_clip(Clip.get()));
    AVS_Value Again{};
    Avs->avs_set_to_clip(&Again, Second.get());
    Second.reset();
    Clip.reset();
    ClipHandle Third(Avs->avs_take_clip(Again, Env.get()));
    Avs->avs_release_value(Again);
    ASSERT_NE(Third, nullptr);
    EXPECT_EQ(Avs->avs_get_video_info(Third.get())->num_frames, 3);

    FrameHandle Frame(Avs->avs_get_frame(Third.get(), 1));
    ASSERT_NE(Frame, nullptr);
    FrameHandle Shared(Avs->avs_copy_video_frame(Frame.get()));
    Frame.reset();
    Third.reset();
    Env.reset();
    qavs::Environment Engine;
    ExpectSamePlanes(Shared.get(),
                     *std::get<qavs::ClipPtr>(Engine.EvaluateFile(Path))->GetFrame(1));
    // The legacy field layout describes the same planes as the accessors.
    EXPECT_EQ(Shared->vfb->data + Shared->offsetV,
              Avs->avs_get_read_ptr_p(Shared.get(), AVS_PLANAR_V));
    EXPECT_EQ(Shared->pitchUV,
              Avs->avs_get_pitch_p(Shared.get(), AVS_PLANAR_U | AVS_PLANAR_ALIGNED));
}

// A source that stops delivering: the reason is the clip's error until a
// frame comes again.
TEST_F(CApi, FrameFailuresAreTheClipsError) {
    const std::string Video = Dir / "source.mkv";
    const std::string Make =
        "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 30 "
        "-c:v ffv1 -g 1 -y '" +
        Video + "'";
    ASSERT_EQ(std::system(Make.c_str()), 0);
    // ffms2 refuses to go back in its linear mode without rewinding.
    const std::string Path =
        Script("source.avs", "FFVideoSource(\"" + Video + "\", cache=false, seekmode=-1)");
    EnvPtr Env = NewEnv();
    AVS_Value Result = Import(Env.get(), Path);
    ASSERT_EQ(Result.type, 'c') << ErrorText(Result);
    ClipHandle Clip(Avs->avs_take_clip(Result, Env.get()));
    Avs->avs_release_value(Result);
    FrameHandle Last(Avs->avs_get_frame(Clip.get(), 29));
    ASSERT_NE(Last, nullptr);

    EXPECT_EQ(Avs->avs_get_frame(Clip.get(), 10), nullptr);
    const char* Error = Avs->avs_clip_get_error(Clip.get());
    ASSERT_NE(Error, nullptr);
    EXPECT_NE(std::string(Error).find("FFVideoSource"), std::string::npos) << Error;

    FrameHandle Again(Avs->avs_get_frame(Clip.get(), 29));
    EXPECT_NE(Again, nullptr);
    EXPECT_EQ(Avs->avs_clip_get_error(Clip.get()), nullptr);
}

TEST_F(CApi, RefusesWhatItCannotServe) {
    EnvPtr TooNew = NewEnv(AvsInterfaceVersion + 1);
    ASSERT_NE(TooNew, nullptr);
    ASSERT_NE(Avs->avs_get_error(TooNew.get()), nullptr);
    ValueHolder Refused(Avs->avs_invoke(TooNew.get(), "VersionNumber", Array(nullptr, 0), nullptr));
    EXPECT_EQ(ErrorText(Refused.V), Avs->avs_get_error(TooNew.get()));
    EXPECT_NE(Avs->avs_get_error(nullptr), nullptr);

    EnvPtr Env = NewEnv();
    EXPECT_EQ(Avs->avs_take_clip(Int(3), Env.get()), nullptr);
    EXPECT_EQ(Avs->avs_get_frame(nullptr, 0), nullptr);
    EXPECT_EQ(Avs->avs_get_video_info(nullptr), nullptr);
    Avs->avs_release_video_frame(nullptr);
    Avs->avs_release_clip(nullptr);

    const std::string Path = Script("small.avs", "BlankClip(length=1, width=16, height=16)");
    AVS_Value Result = Import(Env.get(), Path);
    ClipHandle Clip(Avs->avs_take_clip(Result, Env.get()));
    Avs->avs_release_value(Result);
    FrameHandle Frame(Avs->avs_get_frame(Clip.get(), 0));
    ASSERT_NE(Frame, nullptr);
    const int AlphaPlane = 1 << 4;
    EXPECT_EQ(Avs->avs_get_pitch_p(Frame.get(), AlphaPlane), 0);
    EXPECT_EQ(Avs->avs_get_read_ptr_p(Frame.get(), AlphaPlane), nullptr);
}

} // namespace
