#include "keldo/cmp/plg/onvif/client/encoder_option_set.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/tt/encoding_info.h"

namespace keldo::cmp::plg::onvif::client
{
namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
using Range = tt::Int_interval;

std::uint32_t to_unsigned(std::int32_t value)
{
    if (value < 0)
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(value);
}

Range widened(const Range& range, std::int32_t value)
{
    if (value < range.minimum())
        return Range::closed(value, range.maximum());
    if (value > range.maximum())
        return Range::closed(range.minimum(), value);
    return range;
}

void append_line(std::optional<std::string>& text, const std::string& line)
{
    if (!text)
        text = line;
    else
        *text += "\n" + line;
}

std::string range_text(const std::string& encoding, const Range& range)
{
    return format("Range for %s: %s - %s.", encoding, std::to_string(range.minimum()),
                  std::to_string(range.maximum()))
        .str();
}

template <typename Key> void add_text(std::map<Key, std::string>& map, const Key& key, const std::string& encoding)
{
    auto [at, inserted] = map.emplace(key, encoding);
    if (!inserted)
        at->second += "\n" + encoding;
}

class Builder
{
  public:
    Builder(const tt::Video_encoder_configuration& current, Encoder_option_set& set) : current_(current), set_(set)
    {
    }

    // The steps every encoding shares; answers the encoding's display name.
    std::string add_encoding(tt::Video_encoding encoding, const std::vector<tt::Video_resolution>& resolutions)
    {
        const auto& table = tt::video_encoding_info();
        const auto value = static_cast<Enum_info::value_type>(encoding);
        const std::string name = table.display_text(value).str();
        set_.encodings.push_back({table.storage_text(value), table.display_text(value), table.description(value)});
        std::map<std::pair<std::uint32_t, std::uint32_t>, bool> keys;
        keys[{to_unsigned(current_.resolution.width), to_unsigned(current_.resolution.height)}] = true;
        for (const auto& resolution : resolutions)
            keys[{to_unsigned(resolution.width), to_unsigned(resolution.height)}] = true;
        for (const auto& key : keys)
            add_text(set_.resolutions, key.first, name);
        return name;
    }

    void add_frame_rates(const std::string& name, Range range)
    {
        if (current_.rate_control)
            range = widened(range, current_.rate_control->frame_rate_limit);
        if (too_many(range))
            frame_rates_overflow_ = true;
        else
            for (std::int64_t rate = range.minimum(); rate <= range.maximum(); ++rate)
                add_text(set_.frame_rates, static_cast<double>(rate), name);
        append_line(set_.frame_rate_range_text, range_text(name, range));
    }

    void add_intervals(const std::string& name, Range range)
    {
        if (current_.rate_control)
            range = widened(range, current_.rate_control->encoding_interval);
        to_unsigned(range.minimum());
        if (too_many(range))
            intervals_overflow_ = true;
        else
            for (std::int64_t interval = range.minimum(); interval <= range.maximum(); ++interval)
                add_text(set_.encoding_intervals, to_unsigned(static_cast<std::int32_t>(interval)), name);
        append_line(set_.interval_range_text, range_text(name, range));
    }

    template <typename Profile>
    void add_profiles(const std::string& name, const Enum_info& table, const std::vector<Profile>& profiles)
    {
        for (const auto profile : profiles)
        {
            const auto value = static_cast<Enum_info::value_type>(profile);
            if (!table.contains(value))
                throw std::out_of_range("invalid unordered_map<K, T> key");
            set_.profiles.push_back({table.storage_text(value),
                                     format("%s - %s", name, table.display_text(value).str()), Message_text(name, false)});
        }
    }

    // A range wider than the cap would empty its map anyway: its values are
    // not enumerated (a device may report a range of billions).
    void drop_overflowing_choices()
    {
        if (frame_rates_overflow_ || set_.frame_rates.size() > max_encoder_choices)
            set_.frame_rates.clear();
        if (intervals_overflow_ || set_.encoding_intervals.size() > max_encoder_choices)
            set_.encoding_intervals.clear();
    }

  private:
    static bool too_many(const Range& range)
    {
        return static_cast<std::int64_t>(range.maximum()) - range.minimum() + 1 >
               static_cast<std::int64_t>(max_encoder_choices);
    }

    bool frame_rates_overflow_ = false;
    bool intervals_overflow_ = false;
    const tt::Video_encoder_configuration& current_;
    Encoder_option_set& set_;
};

} // namespace

std::unique_ptr<Encoder_option_set> make_encoder_option_set(const tt::Video_encoder_configuration& current,
                                                            const tt::Video_encoder_configuration_options& options)
{
    auto set = std::make_unique<Encoder_option_set>();
    Builder builder(current, *set);

    set->quality_minimum = options.quality_range.minimum();
    set->quality_maximum = options.quality_range.maximum();
    set->quality_range_text = format("Range: %s - %s.", std::to_string(*set->quality_minimum),
                                     std::to_string(*set->quality_maximum))
                                  .str();

    const auto* extension = options.extension.get();
    if (options.jpeg)
    {
        const tt::Jpeg_options2* second = extension ? extension->jpeg.get() : nullptr;
        const tt::Jpeg_options& jpeg = second ? static_cast<const tt::Jpeg_options&>(*second) : *options.jpeg;
        const auto name = builder.add_encoding(tt::Video_encoding::jpeg, jpeg.resolutions_available);
        builder.add_frame_rates(name, jpeg.frame_rate_range);
        builder.add_intervals(name, jpeg.encoding_interval_range);
        if (second)
            append_line(set->bitrate_range_text, range_text(name, second->bitrate_range));
    }
    if (options.mpeg4)
    {
        const tt::Mpeg4_options2* second = extension ? extension->mpeg4.get() : nullptr;
        const tt::Mpeg4_options& mpeg4 = second ? static_cast<const tt::Mpeg4_options&>(*second) : *options.mpeg4;
        const auto name = builder.add_encoding(tt::Video_encoding::mpeg4, mpeg4.resolutions_available);
        builder.add_profiles(name, tt::mpeg4_profile_info(), mpeg4.profiles_supported);
        builder.add_frame_rates(name, mpeg4.frame_rate_range);
        append_line(set->gov_length_range_text, range_text(name, mpeg4.gov_length_range));
        builder.add_intervals(name, mpeg4.encoding_interval_range);
        if (second)
            append_line(set->bitrate_range_text, range_text(name, second->bitrate_range));
    }
    if (options.h264)
    {
        const tt::H264_options2* second = extension ? extension->h264.get() : nullptr;
        const tt::H264_options& h264 = second ? static_cast<const tt::H264_options&>(*second) : *options.h264;
        const auto name = builder.add_encoding(tt::Video_encoding::h264, h264.resolutions_available);
        builder.add_profiles(name, tt::h264_profile_info(), h264.profiles_supported);
        builder.add_frame_rates(name, h264.frame_rate_range);
        append_line(set->gov_length_range_text, range_text(name, h264.gov_length_range));
        builder.add_intervals(name, h264.encoding_interval_range);
        if (second)
            append_line(set->bitrate_range_text, range_text(name, second->bitrate_range));
    }

    builder.drop_overflowing_choices();
    return set;
}

} // namespace keldo::cmp::plg::onvif::client
