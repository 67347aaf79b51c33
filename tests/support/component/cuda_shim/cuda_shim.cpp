// The CUDA driver of a test machine. KELDO_CUDA_SHIM_MODE:
//   "no-device"     one driver, no device;
//   "2.1", "3.0"    one device of that compute capability;
//   "create-fails"  one device of capability 3.0 whose context creation fails.
// It also serves as the runtime library (KELDO_CUDA_RUNTIME_LIBRARY): device
// memory is host memory from malloc, which no caller may read or write, so
// that a sanitizer sees every reservation that is never freed.
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace
{
const char* mode()
{
    const char* m = std::getenv("KELDO_CUDA_SHIM_MODE");
    return m ? m : "3.0";
}
bool is(const char* name)
{
    return std::strcmp(mode(), name) == 0;
}
int context_token;
} // namespace

#define KELDO_SHIM_EXPORT extern "C" __attribute__((visibility("default")))

KELDO_SHIM_EXPORT int cuInit(unsigned int)
{
    return 0;
}

KELDO_SHIM_EXPORT int cuDeviceGetCount(int* count)
{
    *count = is("no-device") ? 0 : 1;
    return 0;
}

KELDO_SHIM_EXPORT int cuDeviceGet(int* device, int ordinal)
{
    if (is("no-device") || ordinal != 0)
        return 101; // invalid device
    *device = 0;
    return 0;
}

KELDO_SHIM_EXPORT int cuDeviceGetAttribute(int* value, int attribute, int)
{
    bool old = is("2.1");
    if (attribute == 75)
        *value = old ? 2 : 3;
    else if (attribute == 76)
        *value = old ? 1 : 0;
    else
        return 1;
    return 0;
}

KELDO_SHIM_EXPORT int cuCtxCreate_v2(void** context, unsigned int, int)
{
    if (is("create-fails"))
        return 2; // out of memory
    *context = &context_token;
    return 0;
}

KELDO_SHIM_EXPORT int cuCtxDestroy_v2(void*)
{
    return 0;
}
KELDO_SHIM_EXPORT int cuCtxPushCurrent_v2(void*)
{
    return 0;
}

KELDO_SHIM_EXPORT int cuCtxPopCurrent_v2(void** context)
{
    *context = &context_token;
    return 0;
}

KELDO_SHIM_EXPORT int cuGetErrorString(int error, const char** text)
{
    switch (error)
    {
    case 2:
        *text = "out of memory";
        return 0;
    case 101:
        *text = "invalid device ordinal";
        return 0;
    default:
        *text = nullptr;
        return 1;
    }
}

KELDO_SHIM_EXPORT int cudaMalloc(void** pointer, std::size_t size)
{
    *pointer = std::malloc(size);
    return *pointer ? 0 : 2; // out of memory
}

KELDO_SHIM_EXPORT int cudaFree(void* pointer)
{
    std::free(pointer);
    return 0;
}

KELDO_SHIM_EXPORT int cudaDeviceSynchronize()
{
    return 0;
}

KELDO_SHIM_EXPORT int cudaStreamDestroy(void*)
{
    return 0;
}
