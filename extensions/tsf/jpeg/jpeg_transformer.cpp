#include "jpeg_transformer.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include <cstdint>
#include <limits>

namespace keldo::xtn::tsf::jpeg
{

using keldo::tsf::Data;
using keldo::tsf::Description;

Jpeg_transformer::Jpeg_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name))
{
    static const std::string settings_path = keldo::tsf::transformer_settings_path(this->name());
    keldo::tsf::warn_unused_settings(settings, settings_path);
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
        decoder_.reset();
        KELDO_LOG(Debug, format("%s: could not create decoder.", name()));
        return false;
    }
    input_description_ = input;
    output_description_ = keldo::tsf::overlay(input, output);
    set_configured(true);
    return true;
}

void Jpeg_transformer::push(const std::shared_ptr<Data>& data)
{
    if (!decoder_ || data->index < 0)
        return;
    std::shared_ptr<Data> result;
    try
    {
        const auto container = data->read();
        if (data->index >= container->data_size())
            return;
        const auto& item = container->data(data->index);
        if (!item.has_buffer())
            return;
        const auto& bytes = item.buffer();
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
            throw Bad_cast_to();
        const ext::jpeg::Raw_image image = decoder_->decode(
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        result = keldo::tsf::make_buffer_item(
            std::string(reinterpret_cast<const char*>(image.data()), image.byte_size()));
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        return;
    }
    emit(result);
}

} // namespace keldo::xtn::tsf::jpeg
