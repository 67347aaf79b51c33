// Decodes data items of encoded video with FFmpeg (optionally on a hardware
// device, falling back to software), converts the pictures to the configured
// pixel format and emits them as raw-video container messages.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <mutex>
#include <string>

namespace keldo::xtn::ffmpeg
{

// The transformer's settings at the root of the extension's settings; a key
// that is missing or does not convert takes its default.
struct FFmpeg_transformer_settings
{
    explicit FFmpeg_transformer_settings(const boost::property_tree::ptree& settings);

    std::string device;
    std::string format;
    std::string options;
    bool auto_conversion = true;
    int priority = 999;
};

class FFmpeg_transformer final : public keldo::tsf::Transformer
{
  public:
    FFmpeg_transformer(const boost::property_tree::ptree& settings, std::string name);
    ~FFmpeg_transformer() override;

    // Lets exceptions of the decoder's set-up and of the copies pass.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    // Starts at the first key frame; a "transport" of the output description
    // that is no integer throws.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    keldo::tsf::Description input_description() const override { return input_; }
    keldo::tsf::Description output_description() const override { return output_; }

  private:
    bool open_decoder(const ext::ffmpeg::Base_type& message);

    std::mutex mutex_;
    keldo::tsf::Description input_;
    keldo::tsf::Description output_;
    ext::ffmpeg::FFmpeg_decoder decoder_;
    ext::ffmpeg::FFmpeg_converter converter_;
    std::string device_;
    bool decoder_open_ = false;
    bool converter_ready_ = false;
    bool needs_conversion_ = false;
    bool auto_conversion_ = true;
    std::string format_;
    std::string options_;
};

} // namespace keldo::xtn::ffmpeg
