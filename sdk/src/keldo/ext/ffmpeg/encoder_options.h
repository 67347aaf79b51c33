// The check of an encoder's options text before the encoder opens with it:
// each key as FFmpeg resolves it on the codec context (its own options
// first, then the encoder's, aliases included). Text options pass only when
// they name no file (presets, tunes, profiles, ...); options that name a
// statistics file, a library or a parameter list that the encoder's library
// reads for itself are refused, and so are the two-pass flags, with which
// libx264, libxvid and their like write statistics files.
#pragma once

#include <optional>
#include <string>

struct AVCodec;

namespace keldo::ext::ffmpeg
{

// None when the encoder may open with the options text (key:value pairs);
// otherwise the refusal, naming the option.
std::optional<std::string> refuse_encoder_options(const AVCodec& encoder, const std::string& options);

} // namespace keldo::ext::ffmpeg
