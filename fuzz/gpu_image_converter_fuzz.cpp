// Arbitrary containers (parsed from the input) through the GPU image
// converter as the GPU Jpeg Encoder drives it: a plan for the first item,
// device buffers for the plan, the size check, the upload, the conversion,
// then JPEG encoding, rotation and resizing of the result.
#include "keldo/cmp/cuda/gpu_image_converter.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/gpujpeg/gpujpeg.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstddef>
#include <cstdint>

namespace cuda = keldo::cmp::cuda;
namespace gpu = keldo::ext::cuda::gpu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keldo::pb::container::v1::BaseType message;
    if (!message.ParsePartialFromArray(data, static_cast<int>(size)) || message.data_size() == 0)
        return 0;
    const auto& item = message.data(0);
    cuda::Gpu_image_converter converter;
    cuda::Conversion_plan plan = converter.make_plan(item);
    if (plan.kind == cuda::Image_conversion_kind::unsupported)
        return 0;
    // Frames beyond 4 megapixels cost time and teach nothing more.
    const std::size_t buffer_size = cuda::device_buffer_size(plan);
    if (buffer_size > 16u << 20)
        return 0;
    gpu::Device_buffer destination, source;
    if (destination.allocate(buffer_size) != 0 || source.allocate(buffer_size) != 0)
        return 0;
    plan.destination = destination.get();
    plan.source = source.get();
    plan.destination_capacity = plan.source_capacity = buffer_size;
    const std::string& bytes = item.buffer();
    plan.input = reinterpret_cast<const std::uint8_t*>(bytes.data());
    plan.input_size = static_cast<std::int64_t>(bytes.size());
    if (!cuda::is_compressed(plan))
    {
        if (bytes.size() < cuda::raw_frame_size(plan) || bytes.size() > buffer_size)
            return 0;
        gpu::device_copy(cuda::needs_source_buffer(plan) ? source.get() : destination.get(), bytes.data(),
                         bytes.size(), gpu::Copy_kind::host_to_device);
    }
    if (converter.convert(plan) != 0)
        return 0;
    const int w = plan.width, h = plan.height;
    auto encoder = keldo::ext::gpujpeg::Encoder::create(0);
    const std::uint8_t* stream = nullptr;
    std::size_t stream_size = 0;
    keldo::ext::gpujpeg::Parameters parameters;
    parameters.quality = 80;
    encoder->encode(parameters, {w, h, 3}, destination.get(), &stream, &stream_size);
    gpu::rotate_c3(destination.get(), {w, h}, 3 * w, source.get(), {h, w}, 3 * h, 90, 0, w, 1);
    const int rw = (w * 3 / 2) & ~7, rh = (h * 3 / 2) & ~7;
    if (rw > 0 && rh > 0 && std::size_t(rw) * rh * 3 <= buffer_size)
        gpu::resize_c3(destination.get(), 3 * w, {w, h}, source.get(), 3 * rw, {rw, rh}, 1);
    return 0;
}
