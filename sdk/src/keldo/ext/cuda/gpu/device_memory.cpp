/*
 * Allocates, frees and copies buffers through the CUDA runtime or through the host's heap, as
 * chosen by one device count query. The choice is made at the first call that needs it and then
 * stays fixed, so a pointer is freed by the same back end that allocated it. Device_buffer builds
 * on device_allocate and device_free to own one block.
 */
#include "keldo/ext/cuda/gpu/device_memory.h"

#include "keldo/ext/cuda/driver.h"
#include "keldo/log/logger.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::ext::cuda::gpu
{
namespace
{

struct Back_end
{
    bool host = true;
};

const Back_end& back_end()
{
    // The initializer of a local static runs once, even with several threads, so the query and its
    // log line happen once. A missing runtime answers 35, which gpu_error_text below can name
    // without the runtime.
    static const Back_end chosen = []
    {
        Back_end b;
        int count = 0;
        const cudaError_t result = cudaGetDeviceCount(&count);
        if (result == gpu_success && count > 0)
        {
            b.host = false;
            KELDO_LOG(Info, "GPU buffers in CUDA managed memory on " + std::to_string(count) + " device(s).");
        }
        else
            KELDO_LOG(Info, "CUDA runtime not usable (" +
                                (result == gpu_success ? std::string("no device") : gpu_error_text(result)) +
                                "): GPU work runs on the host.");
        return b;
    }();
    return chosen;
}

} // namespace

bool host_back_end()
{
    return back_end().host;
}

Fault_switches& fault_switches()
{
    static Fault_switches switches;
    return switches;
}

Gpu_error device_allocate(void** pointer, std::size_t size)
{
    if (!pointer)
        return gpu_invalid_value;
    *pointer = nullptr;
    // Tested after the pointer was cleared, so a forced failure leaves null behind, not a stale
    // address.
    if (fault_switches().allocation)
        return gpu_memory_allocation;
    // The host branch asks for at least one byte because malloc(0) may return null, which would
    // read as out of memory.
    if (!host_back_end())
        return cudaMallocManaged(pointer, size, 1);
    *pointer = std::malloc(size ? size : 1);
    return *pointer ? gpu_success : gpu_memory_allocation;
}

Gpu_error device_free(void* pointer)
{
    if (!pointer)
        return gpu_success;
    if (!host_back_end())
        return cudaFree(pointer);
    std::free(pointer);
    return gpu_success;
}

Gpu_error device_copy(void* target, const void* source, std::size_t size, Copy_kind kind)
{
    // The switches come before the size test, so even an empty copy fails while one is on.
    if (fault_switches().copy || (kind == Copy_kind::device_to_host && fault_switches().copy_to_host))
        return gpu_invalid_value;
    // With nothing to copy, null pointers are accepted.
    if (size == 0)
        return gpu_success;
    if (!target || !source)
        return gpu_invalid_value;
    if (!host_back_end())
        return cudaMemcpy(target, source, size, static_cast<int>(kind));
    // memmove allows the two ranges to overlap.
    std::memmove(target, source, size);
    return gpu_success;
}

std::string gpu_error_text(Gpu_error error)
{
    switch (error)
    {
    case gpu_success:
        return "no error";
    case gpu_invalid_value:
        return "invalid argument";
    case gpu_memory_allocation:
        return "out of memory";
    case gpu_invalid_memcpy_direction:
        return "invalid copy direction for memcpy";
    case gpu_insufficient_driver:
        return "CUDA driver version is insufficient for CUDA runtime version";
    default:
        break;
    }
    // The lookup gives null when the runtime can't be opened, hence the fixed text below.
    if (const char* text = cudaGetErrorString(error))
        return text;
    return "unknown error";
}

Gpu_error Device_buffer::allocate(std::size_t size)
{
    // The old block goes first, so after a failed allocation the buffer is empty and the earlier
    // contents are lost.
    reset();
    void* pointer = nullptr;
    const Gpu_error result = device_allocate(&pointer, size);
    if (result == gpu_success)
    {
        pointer_ = static_cast<unsigned char*>(pointer);
        size_ = size;
    }
    return result;
}

void Device_buffer::reset()
{
    // Freeing null succeeds, so reset may be called repeatedly or on a buffer that was never
    // allocated.
    device_free(pointer_);
    pointer_ = nullptr;
    size_ = 0;
}

} // namespace keldo::ext::cuda::gpu
