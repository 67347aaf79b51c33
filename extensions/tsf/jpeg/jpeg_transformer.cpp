/*
 * Turns the encoded bytes of one data item into a string of raw pixels with an in-memory JPEG
 * decoder. configure creates that decoder and ready reports whether it exists; transform uses it
 * without a check of its own, so configure has to succeed first.
 */
#include "jpeg_transformer.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include <cstdint>
#include <limits>

namespace keldo::xtn::tsf::jpeg
{

using keldo::tsf::Description;

Jpeg_transformer::Jpeg_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Buffer_transformer(settings, std::move(name))
{
}

bool Jpeg_transformer::configure(const Description& input, const Description& output)
{
    try
    {
        decoder_ = std::make_unique<ext::jpeg::Memory_decoder>();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        // When creation throws, the assignment above has not happened and a decoder from an
        // earlier configure would remain; the reset makes ready return false.
        decoder_.reset();
        KELDO_LOG(Debug, format("%s: could not create decoder.", name()));
        return false;
    }
    accept(input, output);
    return true;
}

std::optional<std::string> Jpeg_transformer::transform(const keldo::pb::container::v1::data::Data& item)
{
    const auto& bytes = item.buffer();
    // The length is handed over as 32 bits, so a longer buffer is refused before the cast could
    // wrap it: 4294967296 bytes would become 0.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    const ext::jpeg::Raw_image image = decoder_->decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<std::uint32_t>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(image.data()), image.byte_size());
}

} // namespace keldo::xtn::tsf::jpeg
