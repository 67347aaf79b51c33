// The test machine of the GPU tests: the test driver (support/component/cuda_shim) with
// one device of the given kind, so that CUDA context 0 is valid on the host
// back end; the tests compile the driver's path in (KELDO_TEST_CUDA_SHIM).
#pragma once

#include "support/environment_variable.h"

#include <string>

namespace keldo::test
{

struct Cuda_test_machine
{
    explicit Cuda_test_machine(const std::string& mode = "3.0",
                               const std::string& driver = KELDO_TEST_CUDA_SHIM)
        : driver_variable("KELDO_CUDA_DRIVER_LIBRARY", driver), mode_variable("KELDO_CUDA_SHIM_MODE", mode)
    {
    }
    Environment_variable driver_variable;
    Environment_variable mode_variable;
};

} // namespace keldo::test
