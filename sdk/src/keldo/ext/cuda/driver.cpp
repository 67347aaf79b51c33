/*
 * Resolves CUDA driver and runtime functions by name at the moment of the call and forwards the
 * arguments to them. The cu... wrappers go to the driver library and the cuda... wrappers to the
 * runtime library; those returning a code pass through one template, which answers no_driver if
 * the function can't be found. The only state is the two Library objects, each with its own lock,
 * open handle and last name. error_text turns a driver result into text by way of the same lookup.
 */
#include "keldo/ext/cuda/driver.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace keldo::ext::cuda
{
namespace
{

// The library that a setting names, opened on first use; when the setting
// changes the new library is opened (libraries opened stay loaded).
class Library
{
  public:
    Library(const char* variable, const char* fallback) : variable_(variable), fallback_(fallback) {}

    template <typename F> F* symbol(const char* name)
    {
        // The environment is read again on each lookup, so a changed setting takes effect at the
        // next call. A variable that is set but empty counts as unset.
        const char* set = std::getenv(variable_);
        std::string wanted = set && *set ? set : fallback_;
        // The lock covers the open and the lookup but not the later call through the pointer. That
        // pointer stays usable because a library is not closed when another replaces it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_ || wanted != name_)
        {
            // Name and flag are stored before the open, so a failed open is remembered as a null
            // handle. Later lookups then answer null without trying again until the name changes.
            name_ = wanted;
            opened_ = true;
            handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        return handle_ ? reinterpret_cast<F*>(::dlsym(handle_, name)) : nullptr;
    }

  private:
    const char* variable_;
    const char* fallback_;
    std::mutex mutex_;
    bool opened_ = false;
    std::string name_;
    void* handle_ = nullptr;
};

Library& driver()
{
    static Library library("KELDO_CUDA_DRIVER_LIBRARY", "libcuda.so.1");
    return library;
}

Library& runtime()
{
    static Library library("KELDO_CUDA_RUNTIME_LIBRARY", "libcudart.so");
    return library;
}

template <typename F, typename... A> int call(Library& library, const char* name, A... arguments)
{
    // F is spelled out by the caller while the argument types are deduced, so F must match the
    // real signature of the symbol. When the symbol is missing, output arguments are left as the
    // caller set them.
    auto* function = library.symbol<F>(name);
    return function ? function(arguments...) : no_driver;
}

} // namespace

CUresult cuInit(unsigned int flags)
{
    return call<CUresult(unsigned int)>(driver(), "cuInit", flags);
}

CUresult cuDeviceGetCount(int* count)
{
    return call<CUresult(int*)>(driver(), "cuDeviceGetCount", count);
}

CUresult cuDeviceGet(CUdevice* device, int ordinal)
{
    return call<CUresult(CUdevice*, int)>(driver(), "cuDeviceGet", device, ordinal);
}

CUresult cuDeviceGetAttribute(int* value, int attribute, CUdevice device)
{
    return call<CUresult(int*, int, CUdevice)>(driver(), "cuDeviceGetAttribute", value, attribute, device);
}

CUresult cuCtxCreate_v2(CUcontext* context, unsigned int flags, CUdevice device)
{
    return call<CUresult(CUcontext*, unsigned int, CUdevice)>(driver(), "cuCtxCreate_v2", context, flags,
                                                              device);
}

CUresult cuCtxDestroy_v2(CUcontext context)
{
    return call<CUresult(CUcontext)>(driver(), "cuCtxDestroy_v2", context);
}

CUresult cuCtxPushCurrent_v2(CUcontext context)
{
    return call<CUresult(CUcontext)>(driver(), "cuCtxPushCurrent_v2", context);
}

CUresult cuCtxPopCurrent_v2(CUcontext* context)
{
    return call<CUresult(CUcontext*)>(driver(), "cuCtxPopCurrent_v2", context);
}

CUresult cuGetErrorString(CUresult error, const char** text)
{
    return call<CUresult(CUresult, const char**)>(driver(), "cuGetErrorString", error, text);
}

cudaError_t cudaMalloc(void** pointer, std::size_t size)
{
    return call<cudaError_t(void**, std::size_t)>(runtime(), "cudaMalloc", pointer, size);
}

cudaError_t cudaFree(void* pointer)
{
    return call<cudaError_t(void*)>(runtime(), "cudaFree", pointer);
}

cudaError_t cudaDeviceSynchronize()
{
    return call<cudaError_t()>(runtime(), "cudaDeviceSynchronize");
}

cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    return call<cudaError_t(cudaStream_t)>(runtime(), "cudaStreamDestroy", stream);
}

cudaError_t cudaGetDeviceCount(int* count)
{
    return call<cudaError_t(int*)>(runtime(), "cudaGetDeviceCount", count);
}

cudaError_t cudaMallocManaged(void** pointer, std::size_t size, unsigned int flags)
{
    return call<cudaError_t(void**, std::size_t, unsigned int)>(runtime(), "cudaMallocManaged", pointer, size,
                                                                flags);
}

cudaError_t cudaMemcpy(void* target, const void* source, std::size_t size, int kind)
{
    return call<cudaError_t(void*, const void*, std::size_t, int)>(runtime(), "cudaMemcpy", target, source,
                                                                   size, kind);
}

const char* cudaGetErrorString(cudaError_t error)
{
    // Returns text rather than a code, so it can't use call, whose fallback is an int.
    auto* function = runtime().symbol<const char*(cudaError_t)>("cudaGetErrorString");
    return function ? function(error) : nullptr;
}

std::string error_text(CUresult result)
{
    // Starts null so that a success that sets no text also falls through to the numeric form.
    const char* text = nullptr;
    if (cuGetErrorString(result, &text) == cuda_success && text)
        return text;
    return ": (error code = " + std::to_string(result);
}

} // namespace keldo::ext::cuda
