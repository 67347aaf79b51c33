// The JPEG transformer: the JPEG image of a container's data item decoded
// into raw pixels, so that a view can show JPEG streams.
#pragma once

#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace keldo::xtn::tsf::jpeg
{

// Decodes whatever the selected item's Buffer holds and emits the packed
// rows as a Buffer item (RGB for colour streams, one byte per pixel for
// grey ones); width and height come from the stored output description.
class Jpeg_transformer final : public keldo::tsf::Transformer
{
  public:
    Jpeg_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Nothing is emitted for an item without a selected element or Buffer,
    // and for one that does not decode (logged at Info).
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // A new decoder; the descriptions' contents are not looked at.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    std::unique_ptr<ext::jpeg::Memory_decoder> decoder_;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

} // namespace keldo::xtn::tsf::jpeg
