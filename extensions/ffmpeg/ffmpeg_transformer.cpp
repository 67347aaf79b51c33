#include "ffmpeg_transformer.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/logger.h"
#include "keldo/tsf/data_description.h"

namespace keldo::xtn::ffmpeg
{
namespace fx = keldo::ext::ffmpeg;

FFmpeg_transformer_settings::FFmpeg_transformer_settings(const boost::property_tree::ptree& settings)
    : device(settings.get<std::string>("device", fx::decoder_devices().front())),
      format(settings.get<std::string>("transformer.format", "yuv420p")),
      options(settings.get<std::string>("transformer.options", "")),
      auto_conversion(settings.get_optional<bool>("transformer.auto_conversion").value_or(true)),
      priority(settings.get_optional<int>("transformer.priority").value_or(999))
{
}

FFmpeg_transformer::FFmpeg_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name))
{
    const FFmpeg_transformer_settings read(settings);
    device_ = read.device;
    auto_conversion_ = read.auto_conversion;
    format_ = read.format;
    options_ = read.options;
}

FFmpeg_transformer::~FFmpeg_transformer() = default;

bool FFmpeg_transformer::configure(const keldo::tsf::Description& input,
                                   const keldo::tsf::Description& output)
{
    if (!decoder_.initialize(transformer_name()))
        return false;
    input_ = input;
    output_ = keldo::tsf::overlay(input, output);
    set_configured(true);
    return true;
}

bool FFmpeg_transformer::open_decoder(const fx::Base_type& message)
{
    const auto parameters = fx::message_to_codec_parameters(message, "none");
    if (!parameters)
        return false;
    if (decoder_.open(device_, options_, *parameters))
        return true;
    const std::string& software = fx::decoder_devices().front();
    if (device_ == software)
        return false;
    KELDO_LOG(Debug, format("%s: could not create hw decoder, trying software decoder.", transformer_name()));
    const auto fresh = fx::message_to_codec_parameters(message, "none");
    return fresh && decoder_.open(software, options_, *fresh);
}

void FFmpeg_transformer::push(const std::shared_ptr<keldo::tsf::Data>& data)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!configured())
        return;
    const auto reader = data->read();
    const fx::Base_type& message = *reader;
    if (!decoder_open_)
    {
        if (!fx::is_key_frame(message))
            return;
        decoder_open_ = open_decoder(message);
        if (!decoder_open_)
            return;
    }
    const auto packet = fx::message_to_packet(message, data->index < 0 ? 0 : data->index);
    if (!packet)
        return;
    fx::Frame_pointer frame = decoder_.decode(*packet);
    if (!frame)
        return;
    if (!converter_ready_)
    {
        const std::string actual =
            fx::stream_format_name(decoder_.codec_context()->codec_type, frame->format);
        const std::string target = auto_conversion_ ? format_ : actual;
        needs_conversion_ = actual != target;
        if (needs_conversion_)
        {
            KELDO_LOG(Debug,
                      format("%s: conversion required; %s to %s.", transformer_name(), actual, target));
            converter_.set_log_name(transformer_name());
            converter_ready_ = converter_.setup(*frame, target, std::string());
        }
        else
            converter_ready_ = true;
    }
    if (needs_conversion_ && converter_ready_)
    {
        frame = converter_.convert(*frame);
        if (!frame)
            return;
    }
    auto raw = fx::raw_message_from_input(message, *frame, "none", std::string());
    if (!raw)
        return;
    // Without "transport" nothing is emitted; a text that is no integer
    // throws to the caller.
    if (!output_.get_child_optional(keldo::tsf::transport_key()))
        return;
    const int transport = output_.get<int>(keldo::tsf::transport_key());
    auto holder = std::make_shared<keldo::tsf::Data_container>(std::move(raw));
    if (transport == static_cast<int>(keldo::tsf::Data::Type::Message))
        emit(keldo::tsf::make_message_item(std::move(holder)));
    else if (transport == static_cast<int>(keldo::tsf::Data::Type::Message_data))
        emit(keldo::tsf::make_message_data_item(std::move(holder), 0));
}

} // namespace keldo::xtn::ffmpeg
