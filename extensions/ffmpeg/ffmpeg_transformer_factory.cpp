#include "ffmpeg_transformer_factory.h"

namespace keldo::xtn::ffmpeg
{

void FFmpeg_transformer_factory::register_transformers(keldo::tsf::Transformer_entries&) {}

std::vector<keldo::tsf::Description> FFmpeg_transformer_factory::input_descriptions() const
{
    return {};
}

std::vector<keldo::tsf::Description> FFmpeg_transformer_factory::output_descriptions() const
{
    return {};
}

std::shared_ptr<keldo::tsf::Transformer> FFmpeg_transformer_factory::create()
{
    return nullptr;
}

} // namespace keldo::xtn::ffmpeg
