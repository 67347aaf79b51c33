#pragma once

// Asks the driver of a machine with two GPUs to run the library's CUDA work
// on the NVIDIA one; one use in every library that works on the GPU.
//
// Every such library exports the same symbol with default visibility, so a
// process that loads two of them holds two definitions, one of which the
// dynamic linker interposes; that is intended. The variable sits in a section
// of its own, which AddressSanitizer leaves uninstrumented, so that its
// one-definition check does not abort such a process.
#define KELDO_CUDA_OPTIMUS_ENABLEMENT                                                                        \
    extern "C"                                                                                               \
    {                                                                                                        \
        __attribute__((visibility("default"), section(".data.nv_optimus"))) int NvOptimusEnablementCuda = 1; \
    }
