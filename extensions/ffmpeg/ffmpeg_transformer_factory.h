// The FFmpeg extension's transformer factory: it keeps the extension's
// settings for its transformers, whose keys sit at the root of the settings
// file. It offers no transformer yet: it registers no entry.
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
    void register_transformers(keldo::tsf::Transformer_entries& entries) override;
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    // Null: there is no transformer to make.
    std::shared_ptr<keldo::tsf::Transformer> create() override;

    // Replaces the copy kept before.
    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }
    const boost::property_tree::ptree& settings() const { return settings_; }

  private:
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::ffmpeg
