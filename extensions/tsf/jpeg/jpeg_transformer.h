// The JPEG transformer: the JPEG image of a container's data item decoded
// into raw pixels, so that a view can show JPEG streams.
#pragma once

#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/tsf/buffer_transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace keldo::xtn::tsf::jpeg
{

// Decodes whatever the selected item's Buffer holds and emits the packed
// rows as a Buffer item (RGB for colour streams, one byte per pixel for
// grey ones); width and height come from the stored output description.
class Jpeg_transformer final : public keldo::tsf::Buffer_transformer
{
  public:
    Jpeg_transformer(const boost::property_tree::ptree& settings, std::string name);

    // A new decoder; the descriptions' contents are not looked at.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;

  private:
    bool ready() const override { return decoder_ != nullptr; }
    // A picture that does not decode throws (logged at Info by the push).
    std::optional<std::string> transform(const keldo::pb::container::v1::data::Data& item) override;

    std::unique_ptr<ext::jpeg::Memory_decoder> decoder_;
};

} // namespace keldo::xtn::tsf::jpeg
