// The CUDA driver and runtime calls that this system makes, reached through
// libraries opened at run time: nothing is built against a CUDA toolkit.
//
// The driver library is KELDO_CUDA_DRIVER_LIBRARY when set, else
// "libcuda.so.1"; the runtime library KELDO_CUDA_RUNTIME_LIBRARY, else
// "libcudart.so". A call whose library or symbol is missing answers
// no_driver (35), as the toolkit's runtime does on a machine without a driver.
#pragma once

#include <cstddef>
#include <string>

namespace keldo::ext::cuda
{

using CUresult = int;
using CUdevice = int;
using CUcontext = struct CUctx_st*;
using cudaError_t = int;
using cudaStream_t = struct CUstream_st*;

constexpr CUresult cuda_success = 0;
constexpr CUresult no_driver = 35;
constexpr int attribute_compute_capability_major = 75;
constexpr int attribute_compute_capability_minor = 76;

CUresult cuInit(unsigned int flags);
CUresult cuDeviceGetCount(int* count);
CUresult cuDeviceGet(CUdevice* device, int ordinal);
CUresult cuDeviceGetAttribute(int* value, int attribute, CUdevice device);
CUresult cuCtxCreate_v2(CUcontext* context, unsigned int flags, CUdevice device);
CUresult cuCtxDestroy_v2(CUcontext context);
CUresult cuCtxPushCurrent_v2(CUcontext context);
CUresult cuCtxPopCurrent_v2(CUcontext* context);
CUresult cuGetErrorString(CUresult error, const char** text);

cudaError_t cudaMalloc(void** pointer, std::size_t size);
cudaError_t cudaFree(void* pointer);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaGetDeviceCount(int* count);
// Memory that the host and the device both address (flags 1: attached globally).
cudaError_t cudaMallocManaged(void** pointer, std::size_t size, unsigned int flags);
// kind 4: the runtime infers the direction from the pointers.
cudaError_t cudaMemcpy(void* target, const void* source, std::size_t size, int kind);
// The runtime's text of an error, or null without a runtime.
const char* cudaGetErrorString(cudaError_t error);

// What cuGetErrorString gives, or ": (error code = <result>" when it fails.
std::string error_text(CUresult result);

} // namespace keldo::ext::cuda
