// Media Test Source: one of four fixed lavfi generators read at real-time
// pace, decoded, brought to packed RGB (video) or packed float (audio), and
// sent as raw frames on its one output.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/ffmpeg/ffmpeg_audio_fifo.h"
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/ext/ffmpeg/input_format_context.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/xtn/cap/cmp/extension_component.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace keldo::xtn::ffmpeg
{

struct FFmpeg_test_component_properties
{
    std::string source;
};

class FFmpeg_test_component final : public cap::cmp::Extension_component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_id();
    // The nil UUID.
    static const std::string& identifier();
    // Preset name to lavfi graph, in name order.
    static const std::map<std::string, std::string>& presets();

    // Stored values are refused (Component_construction_from_properties_not_supported).
    explicit FFmpeg_test_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_test_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override;

  private:
    void produce_step();
    // The format decisions, taken on the first decoded frame.
    void set_up(const AVFrame& frame, const ext::ffmpeg::Base_type& message);

    cmp::prop::Unsigned_property_definition_record branch_;
    cmp::prop::Text_property_definition_record stream_index_;
    FFmpeg_test_component_properties properties_;
    std::string address_;
    std::string stream_identifier_;
    std::uint64_t packet_count_ = 0;
    bool set_up_done_ = false;
    bool needs_conversion_ = false;
    bool use_audio_fifo_ = false;
    ext::ffmpeg::Input_format_context input_;
    ext::ffmpeg::FFmpeg_decoder decoder_;
    ext::ffmpeg::FFmpeg_converter converter_;
    std::unique_ptr<ext::ffmpeg::FFmpeg_audio_fifo> audio_fifo_;
};

} // namespace keldo::xtn::ffmpeg
