#include "cuda_jpeg_transformer.h"

#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/tsf/data_description.h"

#include <limits>

namespace keldo::xtn::tsf::cuda_jpeg
{

using keldo::ext::cuda::ent::Context_provider;
using keldo::ext::cuda::nv::decoder::Jpeg_decoder;
using keldo::ext::cuda::nv::decoder::Output_mode;
using keldo::tsf::Description;
namespace pbd = keldo::pb::container::v1::data;

Cuda_jpeg_transformer::Cuda_jpeg_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Buffer_transformer(settings, std::move(name))
{
}

bool Cuda_jpeg_transformer::configure(const Description& input, const Description& output)
{
    const auto provider = keldo::ext::cuda::ent::Provider_holder::library_instance().get();
    const auto context = provider->context(0);
    if (!context || !context->is_valid())
        return false;
    try
    {
        const auto output_data = keldo::tsf::get_data(output);
        const auto pixel = output_data ? keldo::tsf::get_pixel(*output_data) : std::nullopt;
        if (!pixel)
            return false;
        Output_mode mode;
        if (*pixel == pbd::VideoCodecProperties::PIX_FMT_NV12)
            mode = Output_mode::nv12;
        else if (*pixel == pbd::VideoCodecProperties::PIX_FMT_BGRA)
            mode = Output_mode::bgra;
        else
            return false;
        const auto input_data = keldo::tsf::get_data(input);
        const auto width = input_data ? keldo::tsf::get_width(*input_data) : std::nullopt;
        const auto height = input_data ? keldo::tsf::get_height(*input_data) : std::nullopt;
        if (!width || !height || *width <= 0 || *height <= 0)
            return false;
        decoder_.reset();
        decoder_ = std::make_unique<Jpeg_decoder>(std::uint32_t(*width), std::uint32_t(*height), true, mode,
                                                  provider);
        width_ = std::uint32_t(*width);
        height_ = std::uint32_t(*height);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, e.what());
        decoder_.reset();
        return false;
    }
    accept(input, output);
    return true;
}

std::optional<std::string> Cuda_jpeg_transformer::transform(const pbd::Data& item)
{
    // Decoding another size into the configured surfaces would overrun them.
    ext::jpeg::Memory_decoder header_reader;
    const auto header = header_reader.read_header(item.buffer());
    if (header.width != width_ || header.height != height_)
    {
        KELDO_LOG(Debug, name() + ": a JPEG of " + std::to_string(header.width) + " x " +
                             std::to_string(header.height) + " is not of the configured " +
                             std::to_string(width_) + " x " + std::to_string(height_) + ".");
        return std::nullopt;
    }
    std::string bytes;
    std::uint32_t width = 0, height = 0;
    if (!decoder_->decode(item.buffer(), bytes, width, height))
        return std::nullopt;
    return bytes;
}

} // namespace keldo::xtn::tsf::cuda_jpeg
