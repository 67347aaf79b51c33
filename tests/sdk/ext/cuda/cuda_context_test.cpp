/*
 * Checks CUDA contexts and their per-device provider through what they log and whether they report
 * themselves valid. Environment variables choose the driver library and the shim's behaviour, so
 * they are set before the first context is built. A context whose creation fails still exists as
 * an object, and its destruction logs a line of its own.
 */
#include "keldo/ext/cuda/driver.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "support/captured_log.h"
#include "support/environment_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace
{

using keldo::ext::cuda::ent::Context;
using keldo::ext::cuda::ent::Context_provider;
using keldo::test::Environment_variable;

struct Machine
{
    explicit Machine(const std::optional<std::string>& mode)
        : driver("KELDO_CUDA_DRIVER_LIBRARY", mode ? KELDO_TEST_CUDA_SHIM : "/nonexistent/libcuda.so.1"),
          shim_mode("KELDO_CUDA_SHIM_MODE", mode)
    {
    }
    Environment_variable driver;
    Environment_variable shim_mode;
};

struct Case
{
    std::optional<std::string> mode; // no value: no driver on the machine
    int32_t device;
    bool valid;
    const char* message;
};

TEST(Cuda_context, creation_checks_the_driver_the_devices_and_the_capability)
{
    // The "3.0" mode accepts device 0 and refuses device 1, so the shim has one device there.
    const Case cases[] = {
        {"3.0", 0, true, "CUDA context 0 is valid constructed."},
        {"2.1", 0, false, "Insufficient capability for CUDA context 0"},
        {"no-device", 0, false, "Cannot init CUDA context 0: device count is zero"},
        {"3.0", 1, false, "Cannot init CUDA context 1: decide id > device count"},
        {"create-fails", 0, false, "Failed to create CUDA context 0: out of memory"},
        {std::nullopt, 0, false, "Failed to initialize CUDA driver API: : (error code = 35"},
    };
    for (const auto& c : cases)
    {
        Machine machine(c.mode);
        // The context lives in an inner block because its destructor writes the last expected
        // line. The log has to outlive it and is read after the block closes.
        keldo::test::Captured_log log;
        {
            Context context(c.device);
            EXPECT_EQ(context.is_valid(), c.valid) << c.message;
        }
        EXPECT_TRUE(log.contains(c.message)) << c.message;
        EXPECT_TRUE(log.contains(c.valid ? "CUDA context 0 is being destroyed."
                                         : "Invalid created CUDA context for " + std::to_string(c.device) +
                                               " is being destroyed."))
            << c.message;
    }
}

TEST(Cuda_context, without_a_runtime_reservations_fail)
{
    Environment_variable runtime("KELDO_CUDA_RUNTIME_LIBRARY", "/nonexistent/libcudart.so");
    void* pointer = nullptr;
    EXPECT_EQ(keldo::ext::cuda::cudaMalloc(&pointer, 64), keldo::ext::cuda::no_driver);
    EXPECT_EQ(pointer, nullptr);
}

TEST(Cuda_context_provider, keeps_one_context_per_device_also_when_it_is_invalid)
{
    Machine machine(std::string("3.0"));
    Context_provider provider;
    auto first = provider.context(0);
    EXPECT_TRUE(first->is_valid());
    EXPECT_EQ(provider.context(0), first);
    // Capturing starts after device 0 is built, so the count below sees what device 1 logs. Asking
    // twice for device 1 must give the same invalid object, not a second attempt.
    keldo::test::Captured_log log;
    auto invalid = provider.context(1);
    EXPECT_FALSE(invalid->is_valid());
    EXPECT_EQ(provider.context(1), invalid);
    EXPECT_NE(invalid, first);
    // Built once: the failure is logged once.
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         std::string("Cannot init CUDA context 1: decide id > device count")),
              1);
}

} // namespace
