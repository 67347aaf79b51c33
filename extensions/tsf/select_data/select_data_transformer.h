// The select-data transformer: a whole container message becomes a
// reference to its data item of one stream.
#pragma once

#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::tsf::select_data
{

// The position of the first element of the description's "data" list whose
// "streams" (empty when it has none) equals the selector byte for byte.
std::optional<std::size_t> find_data_index(const keldo::tsf::Description& description,
                                           const std::string& selector);

class Select_data_transformer final : public keldo::tsf::Transformer
{
  public:
    Select_data_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Emits the message with its item of the selected stream (Message_data,
    // the item's index in the message's Data; the message is shared), or
    // nothing when no described item matches. An item without a message
    // throws the lock error of keldo::tsf::Data::read.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // Selects the "streams" of the output's first data element, else of the
    // input's; false (logged at Debug) when no data element of the input
    // matches. The selector is kept even then.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    std::string stream_selector_;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

} // namespace keldo::xtn::tsf::select_data
