// The files an FFmpeg output would write beside or instead of its address,
// checked before it writes them: muxers that name their own files (image
// sequences, segments, the legs of a tee) and protocols that pass the
// address on (tee:). Outputs whose files cannot be told in advance
// (playlists with their segments, nested protocols) are refused. A writer
// takes every name of its output at once (claim_output_files), so that no
// two writers of the process ever write one file.
#pragma once

#include "keldo/ext/ffmpeg/option_strings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
// The options text (key:value pairs) is the muxer's. A plain file address is
// not checked: its writer takes a free name for it when it claims it.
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

// Every file name of the output changed by the function: the path of each
// file it writes through a name it is given (its address, each leg of a tee
// muxer or of the tee protocol, the files its options name, also a leg's),
// without a "file:" before it; network addresses stay as they are. None
// when every name could be read (the address and the options changed),
// otherwise the reason.
std::optional<std::string> rename_output_files(const AVOutputFormat& format, std::string& address,
                                               Option_pairs& options,
                                               const std::function<std::string(const std::string&)>& rename);

// The n-th name that a file of the wanted name may take: the name itself,
// then (unless its stem ends with the stamp already) the name with "_" and
// the stamp after its stem, then "_1", "_2", ... after that.
std::string numbered_candidate(const std::string& wanted, const std::string& stamp, unsigned n);

// Why no names of an output could be taken: the reason, and FFmpeg's code of
// the error when a file could not be created (the reason is then "Could not
// open output: " and the address).
struct Unclaimed_output
{
    std::string reason;
    int error = 0;
};

// The names of an output that one writer holds, from its claim until it
// lets it go (or is destroyed): while it holds them, no other claim of the
// process takes a name that one of them could be.
class Claimed_output
{
  public:
    Claimed_output(Claimed_output&& other) noexcept;
    Claimed_output& operator=(Claimed_output&& other) noexcept;
    Claimed_output(const Claimed_output&) = delete;
    Claimed_output& operator=(const Claimed_output&) = delete;
    ~Claimed_output();

    // The output under the names taken.
    const std::string& address() const { return address_; }
    const Option_pairs& options() const { return options_; }
    // What kept the wanted names, when other names were taken; empty otherwise.
    const std::string& conflict() const { return conflict_; }
    // Removes the files that the claim created for FFmpeg to open (after a
    // header that failed: nothing of the output is kept).
    void remove_created_files();

  private:
    friend std::variant<Claimed_output, Unclaimed_output>
    claim_output_files(const AVOutputFormat&, const std::string&, const Option_pairs&, const std::string&);
    Claimed_output() = default;
    void release();

    std::string address_;
    Option_pairs options_;
    std::string conflict_;
    std::vector<std::filesystem::path> created_;
    std::uint64_t id_ = 0;
};

// Takes every name that the output will write, atomically: the first of the
// candidates (numbered_candidate of each of its names, n = 0, 1, ...) whose
// names are all free, none of them an existing file (read as FFmpeg names
// it) nor a name that another claim of the process holds. The files that
// FFmpeg opens with the header (a file address, the legs of a tee that
// write into a file) are created exclusively, so that no one else opens
// them in between. The claim, or why no candidate could be taken.
std::variant<Claimed_output, Unclaimed_output> claim_output_files(const AVOutputFormat& format,
                                                                  const std::string& address,
                                                                  const Option_pairs& options,
                                                                  const std::string& stamp);

// Whether a file name matches a name pattern of FFmpeg's numbered files
// ("%d", "%03d", "%%" for a percent sign); a pattern without a number
// field matches only itself.
bool matches_numbered_name(const std::string& pattern, const std::string& name);

} // namespace keldo::ext::ffmpeg
