// The pass-through transformer extension: whole container messages handed on
// unchanged, for a link whose view takes the messages themselves.
#pragma once

#include "keldo/tsf/transformer_extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::tsf::none
{

class None_transformer final : public keldo::tsf::Transformer
{
  public:
    None_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Emits the very item it receives, also before configure.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // Takes every pair of descriptions.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

class None_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    None_transformer_extension_factory();

    // Both: one description holding only "transport" 0.
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class None_transformer_extension final
    : public keldo::tsf::Transformer_extension<None_transformer_extension_factory>
{
  public:
    None_transformer_extension();
};

} // namespace keldo::xtn::tsf::none
