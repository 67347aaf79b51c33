// The FFmpeg extension's transformer factory: it keeps the extension's
// settings, whose transformer keys sit at the root of the settings file, and
// registers and makes the FFmpeg transformer.
#pragma once

#include "keldo/tsf/transformer_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <vector>

namespace keldo::xtn::ffmpeg
{

class FFmpeg_transformer_factory final : public keldo::tsf::Transformer_factory
{
  public:
    static const std::string& transformer_name();

    // One entry, with the priority of "transformer.priority".
    void register_transformers(keldo::tsf::Transformer_entries& entries) override;
    // Encoded video items.
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    // Raw video in the pixel format of "transformer.format", as a message and as an item.
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;

    // Replaces the copy kept before.
    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }
    const boost::property_tree::ptree& settings() const { return settings_; }

  private:
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::ffmpeg
