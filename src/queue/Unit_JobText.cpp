/*
 * Builds the one-line summary of a job's settings. Rate control, preset, tune and profile always
 * come first. Then come only the parts that apply: audio tracks, subtitles, AAC conversion, the
 * pipe route for an .avs source, and the extra parameters last.
 */
#include "Unit_JobText.h"

#include "encode/Unit_RunHeader.h"
#include "encode/Unit_Workflow.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

std::string JobSettingsText(const TEncodeJob& Job) {
    const TJobSettings& Settings = Job.Settings;
    // With audio off, only ", no audio" is added; any listed audio tracks are left out below.
    std::string Text = RateControlText(Job) + ", " + Settings.Preset + ", " + Settings.Tune + ", " +
                       Settings.Profile + (Settings.Audio == amNone ? ", no audio" : "");
    if (Settings.Audio != amNone && !Settings.AudioTracks.empty())
        Text += ", audio " + Settings.AudioTracks;
    if (!Settings.SubtitleTracks.empty())
        Text += ", subtitles " + Settings.SubtitleTracks;
    if (Settings.AudioCodec == acAac)
        Text += ", audio to AAC";
    // The route matters to a script only: x264 reads media files itself.
    if (SameText(GetFileExtension(Job.SourceFile), "avs"))
        Text += std::string(", ") + ScriptRouteName(Settings.PipeRoute);
    if (!Settings.Params.empty())
        Text += ", " + Settings.Params;
    return Text;
}
