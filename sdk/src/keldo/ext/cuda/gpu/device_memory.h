// Device memory of the GPU components: buffers, copies between host and
// device, and the error codes and texts of the CUDA runtime.
//
// Two back ends. When the CUDA runtime (opened at run time, see driver.h)
// reports a usable device, buffers are its managed memory, which host and
// device both address. Otherwise buffers are host memory; the first use says
// so once at Info with the runtime's answer.
#pragma once

#include "keldo/ext/cuda/optimus_enablement.h"

#include <cstddef>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::cuda::gpu
{

using Gpu_error = int;

constexpr Gpu_error gpu_success = 0;
constexpr Gpu_error gpu_invalid_value = 1;
constexpr Gpu_error gpu_memory_allocation = 2;
constexpr Gpu_error gpu_insufficient_driver = 35;
constexpr Gpu_error gpu_invalid_memcpy_direction = 21;

enum class Copy_kind
{
    host_to_device = 1,
    device_to_host = 2,
    device_to_device = 3
};

// True when buffers are host memory (decided once, on first use).
bool host_back_end();

Gpu_error device_allocate(void** pointer, std::size_t size);
// A null pointer is no error.
Gpu_error device_free(void* pointer);
Gpu_error device_copy(void* target, const void* source, std::size_t size, Copy_kind kind);

// The runtime's text of a code ("no error" for 0).
std::string gpu_error_text(Gpu_error error);

// Switches for tests: each makes the named operation fail until cleared.
struct Fault_switches
{
    bool allocation = false;       // device_allocate answers gpu_memory_allocation
    bool copy = false;             // device_copy answers gpu_invalid_value
    bool copy_to_host = false;     // the same for device-to-host copies only
    bool decoder_creation = false; // the JPEG, H.264/HEVC and NVDEC decoders cannot be created
    bool encoder_creation = false; // the JPEG encoder cannot be created
    bool decoding = false;         // decoding fails
    bool encoding = false;         // JPEG encoding fails
    std::string failing_primitive; // the image primitive of that name answers an error status
};
Fault_switches& fault_switches();

// A device buffer released at the end of its owner's life.
class Device_buffer
{
  public:
    Device_buffer() = default;
    ~Device_buffer() { reset(); }
    Device_buffer(const Device_buffer&) = delete;
    Device_buffer& operator=(const Device_buffer&) = delete;

    Gpu_error allocate(std::size_t size);
    void reset();
    unsigned char* get() const { return pointer_; }
    std::size_t size() const { return size_; }

  private:
    unsigned char* pointer_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace keldo::ext::cuda::gpu

#pragma GCC visibility pop
