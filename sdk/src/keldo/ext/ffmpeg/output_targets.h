// The files an FFmpeg output would write beside or instead of its address,
// checked before it writes them: muxers that name their own files (image
// sequences, segments, the legs of a tee) and protocols that pass the
// address on (tee:). A plain file address is not checked here: its writer
// takes a free name for it. Outputs whose files cannot be told in advance
// (playlists with their segments, nested protocols) are refused.
#pragma once

#include "keldo/ext/ffmpeg/option_strings.h"

#include <filesystem>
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

// The same with the options as pairs.
std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const Option_pairs& options, Output_check check);

// Places every file that the output writes in the folder: the address of a
// muxer that writes through it or names its files from it (image
// sequences, segments), each leg of a tee, and the files that options name
// (segment lists and headers, also a leg's). Each must be a plain name,
// without a folder of its own; network addresses stay as they are. None
// when every name is placed (the address and the options changed),
// otherwise the reason.
std::optional<std::string> place_output_in_folder(const AVOutputFormat& format, std::string& address,
                                                  Option_pairs& options, const std::filesystem::path& folder);

// Whether a file name matches a name pattern of FFmpeg's numbered files
// ("%d", "%03d", "%%" for a percent sign); a pattern without a number
// field matches only itself.
bool matches_numbered_name(const std::string& pattern, const std::string& name);

} // namespace keldo::ext::ffmpeg
