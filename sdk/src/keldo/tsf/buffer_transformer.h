// The base of transformers that turn the Buffer of one data item of a
// container (a Message_data item) into a new Buffer item: the JPEG, GPU
// JPEG and RGBA transformers. It finds the item, keeps the configured
// descriptions and emits the result; a transformer says how one Buffer
// becomes another.
#pragma once

#include "keldo/tsf/transformer.h"

#include <memory>
#include <optional>
#include <string>

#pragma push_macro("emit")
#undef emit

namespace keldo::pb::container::v1::data
{
class Data;
}

namespace keldo::tsf
{

class BOOST_SYMBOL_VISIBLE Buffer_transformer : public Transformer
{
  public:
    // Warns of settings kept for the transformer's name that it does not use.
    Buffer_transformer(const boost::property_tree::ptree& settings, std::string name);
    ~Buffer_transformer() override;

    // Emits the transformed Buffer of the item at the index. Nothing is
    // emitted while the transformer is not ready, for an index outside the
    // container, an item without a Buffer, one that transform gives nothing
    // for, or when reading or transforming throws (logged at Info).
    void push(const std::shared_ptr<Data>& data) final;
    Description input_description() const final { return input_description_; }
    Description output_description() const final { return output_description_; }

  protected:
    // Keeps the input and the output laid over it as the configured
    // descriptions, and marks the transformer configured.
    void accept(const Description& input, const Description& output);

  private:
    // Whether a push may transform (a successful configure made the tools).
    virtual bool ready() const = 0;
    // The new Buffer made from the item's, or none; may throw.
    virtual std::optional<std::string> transform(const keldo::pb::container::v1::data::Data& item) = 0;

    Description input_description_;
    Description output_description_;
};

} // namespace keldo::tsf

#pragma pop_macro("emit")
