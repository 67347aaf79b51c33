/*
 * Rewrites the pixels of one data item from the configured input layout into the output layout.
 * configure() checks both layouts and builds a converter for the pair; transform() then hands that
 * converter the item's raw bytes. The converter is the only state, and it has to exist before
 * transform() runs, which is what ready() reports.
 */
#include "rgba_transformer.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

namespace keldo::xtn::tsf::rgba
{

using keldo::tsf::Description;

Rgba_transformer::Rgba_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Buffer_transformer(settings, std::move(name))
{
}

bool Rgba_transformer::configure(const Description& input, const Description& output)
{
    // Built in a local first, so that a refused pair of descriptions leaves converter_ and the
    // accepted descriptions as they were.
    std::unique_ptr<Pixel_converter> converter;
    const bool prepared = keldo::tsf::prepare_configuration(
        [&]
        {
            const auto input_entry = keldo::tsf::get_data(input);
            if (!input_entry)
                return false;
            const auto output_entry = keldo::tsf::get_data(output);
            if (!output_entry)
                return false;
            const auto input_pixel = keldo::tsf::get_pixel(*input_entry);
            const auto output_pixel = keldo::tsf::get_pixel(*output_entry);
            if (!input_pixel || !output_pixel)
                return false;
            // Another value has no layout to read or write: refused here
            // rather than converted into nothing later.
            for (const int pixel : {*input_pixel, *output_pixel})
                if (!supported_pixel_formats().count(pixel))
                {
                    KELDO_LOG(Info,
                              format("%s: pixel format %s is not supported.", name(), std::to_string(pixel)));
                    return false;
                }
            converter = Pixel_converter::create(*input_pixel, *output_pixel);
            return true;
        });
    if (!prepared)
        return false;
    // Reached only when both layouts passed, so the converter and the descriptions given to
    // accept() belong to the same pair.
    converter_ = std::move(converter);
    accept(input, output);
    return true;
}

std::optional<std::string> Rgba_transformer::transform(const keldo::pb::container::v1::data::Data& item)
{
    // Dereferences converter_ without a check, so a successful configure() must come first.
    return converter_->convert(item.buffer());
}

} // namespace keldo::xtn::tsf::rgba
