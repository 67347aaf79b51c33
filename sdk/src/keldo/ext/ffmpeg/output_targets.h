// The files an FFmpeg output would write beside or instead of its address,
// checked before it writes them: muxers that name their own files (image
// sequences, segments, the legs of a tee) and protocols that pass the
// address on (tee:). A plain file address is not checked here: its writer
// takes a free name for it. Outputs whose files cannot be told in advance
// (playlists with their segments, nested protocols) are refused.
#pragma once

#include <optional>
#include <string>

struct AVOutputFormat;

namespace keldo::ext::ffmpeg
{

enum class Output_check
{
    // Only what can be told without the file names: formats and protocols
    // whose files cannot be checked.
    kinds,
    // Also whether a file that the output would write exists.
    names,
};

// None when the output writes no existing file and every file it writes can
// be checked; otherwise the reason, naming the file, format or protocol.
// The options text (key:value pairs) is the muxer's.
std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const std::string& options, Output_check check);

// Whether a file name matches a name pattern of FFmpeg's numbered files
// ("%d", "%03d", "%%" for a percent sign); a pattern without a number
// field matches only itself.
bool matches_numbered_name(const std::string& pattern, const std::string& name);

} // namespace keldo::ext::ffmpeg
