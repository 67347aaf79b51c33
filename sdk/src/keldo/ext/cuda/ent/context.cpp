/*
 * Creates a driver context in a chain of checks, each of which logs and returns on failure, and
 * tears it down in the destructor. valid_ becomes true only after the last step, and the
 * destructor touches the driver only when it is set. push and pop make the context current on the
 * calling thread and take it off again, logging a failure without reporting it to the caller.
 */
#include "keldo/ext/cuda/ent/context.h"

#include "keldo/log/logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace keldo::ext::cuda::ent
{

Context::Context(int32_t device_number) : device_number_(device_number)
{
    const std::string number = std::to_string(device_number);
    CUresult result = cuInit(0);
    if (result != cuda_success)
    {
        KELDO_LOG(Error, "Failed to initialize CUDA driver API: " + error_text(result));
        return;
    }
    int count = 0;
    result = cuDeviceGetCount(&count);
    if (result != cuda_success)
    {
        KELDO_LOG(Error, "Cannot get CUDA device count: " + error_text(result));
        return;
    }
    if (count == 0)
    {
        KELDO_LOG(Error, "Cannot init CUDA context " + number + ": device count is zero");
        return;
    }
    if (device_number >= count)
    {
        KELDO_LOG(Error, "Cannot init CUDA context " + number + ": decide id > device count");
        return;
    }
    int major = 0, minor = 0;
    // The order matters: cuDeviceGet fills device_ before the attribute queries use it, and ||
    // stops at the first failure. The capability is packed as major * 16 + minor, so 3.0 gives 48
    // and passes while 2.1 gives 33 and is refused.
    if (cuDeviceGet(&device_, device_number) != cuda_success ||
        cuDeviceGetAttribute(&major, attribute_compute_capability_major, device_) != cuda_success ||
        cuDeviceGetAttribute(&minor, attribute_compute_capability_minor, device_) != cuda_success ||
        major * 16 + minor < 48)
    {
        KELDO_LOG(Error, "Insufficient capability for CUDA context " + number);
        return;
    }
    result = cuCtxCreate_v2(&context_, 0, device_);
    if (result != cuda_success)
    {
        context_ = nullptr;
        KELDO_LOG(Error, "Failed to create CUDA context " + number + ": " + error_text(result));
        return;
    }
    valid_ = true;
    creating_thread_ = static_cast<uint32_t>(::syscall(SYS_gettid));
    KELDO_LOG(Debug, "CUDA context " + number + " is valid constructed.");
}

Context::~Context()
{
    const std::string number = std::to_string(device_number_);
    if (valid_)
    {
        KELDO_LOG(Debug, "CUDA context " + number + " is being destroyed.");
        // The runtime calls below act on the current context, so it is pushed first. Pending work
        // is waited for before streams and context are destroyed.
        push();
        cudaDeviceSynchronize();
        for (auto stream : streams_)
            cudaStreamDestroy(stream);
        cuCtxDestroy_v2(context_);
        pop();
    }
    else
        KELDO_LOG(Debug, "Invalid created CUDA context for " + number + " is being destroyed.");
    streams_.clear();
}

void Context::push()
{
    CUresult result = cuCtxPushCurrent_v2(context_);
    if (result != cuda_success)
        KELDO_LOG(Error, "Failed to push CUDA context " + std::to_string(device_number_) + ": " +
                             error_text(result));
}

void Context::pop()
{
    // The driver writes the popped handle into context_, so a pop has to match a push of this same
    // context.
    CUresult result = cuCtxPopCurrent_v2(&context_);
    if (result != cuda_success)
        KELDO_LOG(Error,
                  "Failed to pop CUDA context " + std::to_string(device_number_) + ": " + error_text(result));
}

} // namespace keldo::ext::cuda::ent
