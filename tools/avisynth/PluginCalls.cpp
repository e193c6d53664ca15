// Plugins: loading one is accepted and noted, since scripts load ffms2 and
// friends whose functions are built in here; calling a function that only
// a plugin provides fails with a reason that says so.

#include "Evaluator.h"
#include "Lexer.h"
#include "Names.h"
#include "Registry.h"

#include <algorithm>
#include <cstdio>

namespace qavs {

namespace {

// The functions of well-known plugins and plugin scripts (.avsi), so that a
// script that calls one learns where it comes from and what to use here.
struct Plugin {
    std::string_view Name;    // as users know it; a script plugin by its file
    std::string_view Calls;   // lower case, separated by spaces; "mt_*" is a prefix
    std::string_view Instead; // a built-in that does the same job, or ""
};

constexpr std::string_view MatrixInstead =
    "ConvertToYV12(matrix=...) does the same job from RGB: "
    "ConvertToRGB32(matrix=\"Rec709\").ConvertToYV12(matrix=\"Rec601\")";
constexpr std::string_view SubtitlesInstead =
    "keep the subtitles as a stream of the output file instead";

constexpr Plugin Plugins[] = {
    // Sources and colour
    {"DGDecode", "mpeg2source lumayv12 blindpp",
     "FFVideoSource on the .vob, .mpg or .m2v file does the same job"},
    {"DGDecNV", "dgsource", "FFVideoSource on the video file does the same job"},
    {"ColorMatrix", "colormatrix", MatrixInstead},
    {"VSFilter", "textsub vobsub textsubswapuv masksub", SubtitlesInstead},
    {"AssRender", "assrender", SubtitlesInstead},
    {"SupTitle", "suptitle", SubtitlesInstead},
    // Deinterlacing and field matching
    {"QTGMC.avsi", "qtgmc", ""},
    {"TempGaussMC_beta2.avsi", "tempgaussmc_beta2", ""},
    {"MCBob.avsi", "mcbob", ""},
    {"TIVTC",
     "tfm tdecimate mergehints fielddiff framediff showcombedtivtc iscombedtivtc "
     "requestlinear",
     ""},
    {"TDeint", "tdeint", ""},
    {"TDeintMod", "tdeintmod", ""},
    {"Decomb", "telecide decimate fielddeinterlace", ""},
    {"Yadif", "yadif", ""},
    {"yadifmod", "yadifmod", ""},
    {"yadifmod2", "yadifmod2", ""},
    {"BWDIF", "bwdif", ""},
    {"nnedi3", "nnedi3 nnedi3_rpow2", ""},
    {"NNEDI3CL", "nnedi3cl", ""},
    {"nnedi2", "nnedi nnedi2", ""},
    {"eedi3", "eedi3 eedi3_rpow2", ""},
    {"EEDI3CL", "eedi3cl", ""},
    {"EEDI2", "eedi2", ""},
    {"SangNom2", "sangnom sangnom2", ""},
    {"LeakKernelDeint", "leakkerneldeint", ""},
    {"TMM2", "tmm tmm2", ""},
    {"Vinverse", "vinverse vinverse2", ""},
    {"srestore.avsi", "srestore", ""},
    {"AnimeIVTC.avsi", "animeivtc", ""},
    {"Dup", "dup", ""},
    {"DeDup", "dedup", ""},
    {"ExactDedup", "exactdedup", ""},
    {"MultiDecimate", "multidecimate", ""},
    {"FDecimate", "fdecimate", ""},
    // Motion compensation
    {"mvtools2",
     "msuper manalyse mdegrain* mcompensate mflow* mblockfps mrecalculate mmask "
     "mscdetection mshow mdepan mstorevect mrestorevect mscalevect",
     ""},
    {"SVPflow", "svsuper svanalyse svconvert svsmoothfps", ""},
    {"SMDegrain.avsi", "smdegrain", ""},
    {"MCTemporalDenoise.avsi", "mctemporaldenoise", ""},
    {"TemporalDegrain.avsi", "temporaldegrain", ""},
    {"TemporalDegrain2.avsi", "temporaldegrain2", ""},
    {"MC_Spuds.avsi", "mc_spuds", ""},
    // Denoising, debanding and grain
    {"FFT3DFilter", "fft3dfilter", ""},
    {"FFT3DGPU", "fft3dgpu", ""},
    {"neo_FFT3D", "neo_fft3d", ""},
    {"dfttest", "dfttest", ""},
    {"neo_DFTTest", "neo_dfttest", ""},
    {"KNLMeansCL", "knlmeanscl", ""},
    {"BM3D", "bm3d", ""},
    {"hqdn3d", "hqdn3d", ""},
    {"Convolution3D", "convolution3d", ""},
    {"FluxSmooth", "fluxsmootht fluxsmoothst", ""},
    {"DeGrainMedian", "degrainmedian", ""},
    {"TTempSmooth", "ttempsmooth ttempsmoothf", ""},
    {"RgTools (or the older RemoveGrain)",
     "removegrain repair clense forwardclense backwardclense verticalcleaner temporalrepair", ""},
    {"RemoveDirt", "removedirt removedirtmc scselect restoremotionblocks", ""},
    {"DeSpot", "despot", ""},
    {"Deflicker", "deflicker", ""},
    {"ReduceFlicker", "reduceflicker", ""},
    {"flash3kyuu_deband", "f3kdb", ""},
    {"neo_f3kdb", "neo_f3kdb", ""},
    {"gradfun2db", "gradfun2db", ""},
    {"GradFun2DBmod.avsi", "gradfun2dbmod", ""},
    {"dither.avsi", "gradfun3", ""},
    {"AddGrainC", "addgrain addgrainc", ""},
    {"GrainFactory3.avsi", "grainfactory3", ""},
    {"Deblock", "deblock", ""},
    {"Deblock_QED.avsi", "deblock_qed", ""},
    {"STPresso.avsi", "stpresso", ""},
    {"SPresso.avsi", "spresso", ""},
    {"MiniDeen", "minideen", ""},
    {"VagueDenoiser", "vaguedenoiser", ""},
    // Sharpening, anti-aliasing and line work
    {"LSFmod.avsi", "lsfmod", ""},
    {"LimitedSharpenFaster.avsi", "limitedsharpenfaster", ""},
    {"SeeSaw.avsi", "seesaw", ""},
    {"FineSharp.avsi", "finesharp", ""},
    {"CAS", "cas", ""},
    {"aWarpSharp2", "awarpsharp awarpsharp2", ""},
    {"MSharpen", "msharpen", ""},
    {"Contrasharpening.avsi", "contrasharpening", ""},
    {"daa.avsi", "daa", ""},
    {"maa2.avsi", "maa maa2", ""},
    {"santiag.avsi", "santiag", ""},
    {"FastLineDarkenMOD.avsi", "fastlinedarken fastlinedarkenmod", ""},
    {"Toon", "toon", ""},
    {"Dehalo_alpha.avsi", "dehalo_alpha", ""},
    {"YAHR.avsi", "yahr", ""},
    {"BlindDeHalo3.avsi", "blinddehalo3", ""},
    {"HQDeringmod.avsi", "hqderingmod", ""},
    {"EdgeCleaner.avsi", "edgecleaner", ""},
    // Masks
    {"masktools2", "mt_*", ""},
};

bool Matches(std::string_view Key, std::string_view Call) {
    if (Call.ends_with('*'))
        return Key.starts_with(Call.substr(0, Call.size() - 1));
    return Key == Call;
}

const Plugin* PluginOf(std::string_view Name) {
    const std::string Key = Lower(Name);
    for (const Plugin& P : Plugins)
        for (std::size_t At = 0; At < P.Calls.size();) {
            const std::size_t Space = std::min(P.Calls.find(' ', At), P.Calls.size());
            if (Matches(Key, P.Calls.substr(At, Space - At)))
                return &P;
            At = Space + 1;
        }
    return nullptr;
}

// "it comes from a plugin, mvtools2, ...": where the function comes from,
// why it is missing here, and what to use instead.
std::string FromPlugin(const Plugin& P) {
    const bool Script = P.Name.ends_with(".avsi");
    std::string Text = "it comes from a plugin, ";
    Text += Script ? "the script " + std::string(P.Name) + " with the plugins it calls"
                   : std::string(P.Name);
    Text += ", and plugins do not load in Quellmark's script engine (a Linux build of AviSynth+ "
            "with ";
    Text += Script ? "those plugins" : "that plugin";
    Text += " can run the script)";
    if (!P.Instead.empty())
        Text += "; " + std::string(P.Instead);
    return Text;
}

// The first Files arguments, quoted: the plugin files.
std::string Files(const std::string& Name, const Args& A, std::size_t Count) {
    std::string Text;
    for (std::size_t I = 0; I < std::min(Count, A.Count()); ++I) {
        CheckFileName(Name, A.AsString(I));
        Text += (I ? ", \"" : "\"") + A.AsString(I) + "\"";
    }
    return Text;
}

// One line on standard error per call, which avs2yuv and x264 show; the
// frames themselves may be going to standard output.
void AddLoader(FunctionTable& T, const std::string& Name, const std::string& Params,
               std::size_t Count) {
    T.Add(Name, Params, [Name, Count](CallContext& C, const Args& A) {
        const std::string Note = Name + ": " + Files(Name, A, Count) +
                                 " not loaded; this script engine cannot load plugins";
        const std::string Line = C.File.empty() ? Note : Located(C.File, C.Line, Note);
        std::fprintf(stderr, "%s\n", Line.c_str());
        std::fflush(stderr);
        return Value();
    });
}

} // namespace

bool IsPluginFunction(std::string_view Name) {
    return PluginOf(Name) != nullptr;
}

std::string NoSuchFunction(std::string_view Name) {
    const std::string Quote = "\"" + std::string(Name) + "\"";
    if (const Plugin* P = PluginOf(Name))
        return "there is no function named " + Quote + ": " + FromPlugin(*P);
    return "there is no function named " + Quote;
}

void RegisterPluginCalls(FunctionTable& T) {
    constexpr std::size_t All = static_cast<std::size_t>(-1);
    AddLoader(T, "LoadPlugin", "s+", All);
    AddLoader(T, "LoadCPlugin", "s+", All);
    AddLoader(T, "Load_Stdcall_Plugin", "s+", All);
    AddLoader(T, "LoadVirtualDubPlugin", "ss[preroll]i", 1);
    AddLoader(T, "LoadVFAPIPlugin", "ss", 1);
}

} // namespace qavs
