// The GPU layer's back end and error texts, and the export that asks a
// two-GPU machine's driver for the NVIDIA device.
#include "keldo/ext/cuda/driver.h"
#include "keldo/ext/cuda/gpu/device_memory.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/environment_variable.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>

namespace
{

namespace gpu = keldo::ext::cuda::gpu;

TEST(Gpu_layer, a_runtime_without_driver_answers_35_and_the_host_back_end_runs)
{
    // Unset for the length of this test, so a library named in the environment does not decide the
    // outcome.
    keldo::test::Environment_variable runtime("KELDO_CUDA_RUNTIME_LIBRARY", std::nullopt);
    void* library = ::dlopen("libcudart.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        GTEST_SKIP() << "no CUDA runtime library on this machine";
    // A count that the call leaves untouched stays negative and is not taken for a device.
    int count = -1;
    const int answer = keldo::ext::cuda::cudaGetDeviceCount(&count);
    const char* text = keldo::ext::cuda::cudaGetErrorString(answer);
    ::dlclose(library);
    if (answer == 0 && count > 0)
        GTEST_SKIP() << "this machine has a CUDA device";
    EXPECT_EQ(answer, 35);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "CUDA driver version is insufficient for CUDA runtime version");
    EXPECT_EQ(gpu::gpu_error_text(35), text);

    keldo::test::Captured_log log;
    EXPECT_TRUE(gpu::host_back_end());
    void* buffer = nullptr;
    ASSERT_EQ(gpu::device_allocate(&buffer, 16), gpu::gpu_success);
    // The array has 17 bytes with its terminator; 16 are copied, so the comparison below gives an
    // explicit length.
    const char bytes[] = "0123456789abcdef";
    EXPECT_EQ(gpu::device_copy(buffer, bytes, 16, gpu::Copy_kind::host_to_device), gpu::gpu_success);
    // The buffer can be read directly because the host back end was confirmed above.
    EXPECT_EQ(std::string(static_cast<const char*>(buffer), 16), "0123456789abcdef");
    EXPECT_EQ(gpu::device_free(buffer), gpu::gpu_success);
}

TEST(Gpu_layer, switches_make_allocations_and_copies_fail_with_the_runtime_texts)
{
    gpu::Device_buffer buffer;
    gpu::fault_switches().allocation = true;
    EXPECT_EQ(buffer.allocate(64), gpu::gpu_memory_allocation);
    // Assigning an empty value resets all switches at once; the same buffer object must then
    // allocate after its failed attempt.
    gpu::fault_switches() = {};
    ASSERT_EQ(buffer.allocate(64), gpu::gpu_success);
    // Affects one direction only: the copy back to the device below must still succeed.
    gpu::fault_switches().copy_to_host = true;
    char out[64];
    EXPECT_EQ(gpu::device_copy(out, buffer.get(), 64, gpu::Copy_kind::device_to_host),
              gpu::gpu_invalid_value);
    EXPECT_EQ(gpu::device_copy(buffer.get(), out, 64, gpu::Copy_kind::host_to_device), gpu::gpu_success);
    gpu::fault_switches() = {};
    EXPECT_EQ(gpu::gpu_error_text(gpu::gpu_memory_allocation), "out of memory");
    EXPECT_EQ(gpu::gpu_error_text(gpu::gpu_success), "no error");
}

TEST(Gpu_layer, every_library_on_the_layer_exports_the_optimus_value)
{
    // The build supplies the library paths as one string, separated by '|'.
    std::istringstream libraries(KELDO_TEST_GPU_LIBRARIES);
    std::string library;
    int checked = 0;
    while (std::getline(libraries, library, '|'))
    {
        // nm lists the dynamic symbols that the library itself defines, and grep -w drops longer
        // names that merely contain this one, so a single line means the symbol is exported. The
        // quotes keep a path with spaces in one piece.
        const auto lines = keldo::test::command_output_lines("nm -D --defined-only '" + library +
                                                             "' | grep -w NvOptimusEnablementCuda");
        EXPECT_EQ(lines.size(), 1u) << library;
        ++checked;
    }
    // Without this count an empty or shortened list would pass, since the loop would have nothing
    // to check.
    EXPECT_EQ(checked, 5);
}

} // namespace
