#include "keldo/ext/ffmpeg/encoder_options.h"

#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/message_text.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>

namespace keldo::ext::ffmpeg
{
namespace
{
// Text options of the offered encoders and of every codec context that name
// no file; the list ends with a null.
const char* const plain_text_options[] = {
    // libx264, libx264rgb, libx265
    "preset", "tune", "profile", "level", "wpredp", "psy-rd", "deblock", "partitions",
    // the native MPEG family's rate control, MPEG time codes, JPEG 2000 layers, ProRes, DVD subtitles
    "rc_eq", "gop_timecode", "layer_rates", "vendor", "palette",
    // libvpx's temporal scaling (numbers only)
    "ts-parameters",
    // every codec context
    "sub_charenc", "dump_separator", "codec_whitelist", nullptr};

bool is_plain_text_option(const char* name)
{
    for (const char* const* plain = plain_text_options; *plain; ++plain)
        if (std::strcmp(*plain, name) == 0)
            return true;
    return false;
}

// The option FFmpeg sets for the key (avcodec_open2 gives the dictionary to
// the codec context first, then to the encoder's own options), with the
// class that holds it.
std::pair<const AVOption*, const AVClass*> resolve(const AVCodec& encoder, const std::string& key)
{
    for (const AVClass* option_class : {avcodec_get_class(), encoder.priv_class})
    {
        if (!option_class)
            continue;
        const AVOption* found = find_class_option(option_class, key);
        if (found && found->type != AV_OPT_TYPE_CONST)
            return {found, option_class};
    }
    return {nullptr, nullptr};
}

// Whether a value of the codec context's flags sets a two-pass flag, as
// FFmpeg reads flags: names or numbers joined by '+' (set) and '-' (clear).
// A part that is neither counts as setting one: it cannot be checked.
bool sets_two_pass_flag(const AVClass* codec_class, const AVOption& flags, const std::string& value)
{
    const std::int64_t two_pass = AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2;
    std::size_t at = 0;
    while (at < value.size())
    {
        const char sign = value[at] == '+' || value[at] == '-' ? value[at++] : 0;
        const std::size_t end = value.find_first_of("+-", at);
        const std::string part = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? value.size() : end;
        if (part.empty())
            continue;
        std::int64_t bits = 0;
        if (const AVOption* constant = find_class_option(codec_class, part, flags.unit);
            constant && constant->type == AV_OPT_TYPE_CONST)
            bits = constant->default_val.i64;
        else
        {
            char* rest = nullptr;
            bits = std::strtoll(part.c_str(), &rest, 0);
            if (!rest || *rest)
                return true;
        }
        if (sign != '-' && (bits & two_pass))
            return true;
    }
    return false;
}
} // namespace

std::optional<std::string> refuse_encoder_options(const AVCodec& encoder, const std::string& options)
{
    const AVClass* codec_class = avcodec_get_class();
    const AVOption* flags = find_class_option(codec_class, "flags");
    for (const auto& [key, value] : parse_options(options))
    {
        const auto [option, option_class] = resolve(encoder, key);
        // FFmpeg leaves a key that no option takes unused.
        if (!option)
            continue;
        if (option_class == codec_class && flags && option->offset == flags->offset &&
            sets_two_pass_flag(codec_class, *flags, value))
            return keldo::format("Option '%s:%s' of encoder '%s' is refused: two-pass encoding writes "
                                 "statistics files.",
                                 key, value, encoder.name)
                .str();
        const bool text = option->type == AV_OPT_TYPE_STRING || option->type == AV_OPT_TYPE_DICT ||
                          option->type == AV_OPT_TYPE_BINARY;
        if (text && !is_plain_text_option(first_option_name(option_class, *option)))
            return keldo::format("Option '%s' of encoder '%s' is refused: it is not among the text options "
                                 "that an encoder may be given (it may name a file or a library).",
                                 key, encoder.name)
                .str();
    }
    return std::nullopt;
}

} // namespace keldo::ext::ffmpeg
