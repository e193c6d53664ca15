#pragma once
// Every command line of an encoder job, built argument by argument so that
// each argument is quoted on its own and no shell ever reads them.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Unit_Commandline.h"
#include "Unit_EncodeJob.h"
#include "Unit_ToolOutput.h"

// Part of every index key: a change makes the encoder build a new index.
inline constexpr int32_t ReleaseStamp = 20100620;

// The program folder's tool Name with the platform's executable suffix.
std::string ToolPath(const std::string& AppDir, const std::string& Name);
std::string EncoderPath(const std::string& AppDir, bool PipeRoute);
// A file name as the tools are handed it: unchanged, except that a relative
// name starting with "-" gets "./" in front, so that no tool reads it as an
// option.
std::string FileArgument(const std::string& Name);

// "21.50" for 2150, whatever the locale.
std::string CrfText(int32_t RCValue);
// RCValue / 100 rounded to the nearest integer, ties to even.
int32_t QpValue(int32_t RCValue);
// PipeBufferSize when 0 or more; else width x height x 120 in wrapping
// 32-bit arithmetic, in whole MByte.
int32_t PipeBufferSizeFor(int32_t PipeBufferSize, int32_t Width, int32_t Height);

// Local broken-down time as an MS-DOS date (high half) and time (low half);
// FFFFFFFF outside the years 1980 to 2107.
uint32_t PackDosDateTime(const std::tm& Local);
// The file's last-write time so packed; FFFFFFFF when it is missing or a folder.
uint32_t FileAgeDos(const std::string& Path);
std::string IndexKey(const std::string& SourceFile);
// TempDir/~<40 hex digits>.x264-index, the digits the RIPEMD-160 of the key.
std::string IndexFileName(const std::string& TempDir, const std::string& SourceFile);

// The Matroska stream x264 writes beside an output whose container the mux
// step writes in its place (see EncoderWritesOutput).
std::string StreamFileOf(const std::string& OutputFile);

// VideoFile: where x264 writes, when not the job's output (its stream).
void AddEncoderArgs(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                    const std::string& VideoFile = {});
// "Encoder Option": the help screen's and the capability cache's
// questions, which encode nothing.
std::vector<std::string> EncoderQueryCommand(const std::string& Encoder, const std::string& Option);
void BuildRevisionQuery(TCommandline& List, const std::string& AppDir, bool PipeRoute);
void BuildAnalysisCommand(TCommandline& List, const std::string& AppDir,
                          const std::string& SourceFile);
// x264 reading the script itself, or the pipe route through pipebuf and avs2yuv.
void BuildAvsCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                     const std::string& AppDir, const TSourceInfo& Source,
                     const std::string& VideoFile = {});
// The pipe of BuildAvsCommand on ScriptFile, made for a media source,
// whichever route the job names for scripts, with the job's own encoder.
void BuildTurnedCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                        const std::string& AppDir, const std::string& ScriptFile,
                        const TSourceInfo& Source, const std::string& VideoFile = {});
void BuildFfmsCommand(TCommandline& List, const TEncodeJob& Job, const TCommandline& CustomArgs,
                      const std::string& AppDir, const std::string& TempDir,
                      const std::string& VideoFile = {});
