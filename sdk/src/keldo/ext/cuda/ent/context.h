// One CUDA driver context on one device, created on the thread that asks for
// it; failures are logged and leave the context invalid.
#pragma once

#include "keldo/ext/cuda/driver.h"

#include <cstdint>
#include <vector>

namespace keldo::ext::cuda::ent
{

class Context
{
  public:
    explicit Context(int32_t device_number);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool is_valid() const { return valid_; }
    int32_t device_number() const { return device_number_; }
    void push();
    void pop();

  private:
    int32_t device_number_;
    bool valid_ = false;
    CUcontext context_ = nullptr;
    CUdevice device_ = -1;
    uint32_t creating_thread_ = 0;
    std::vector<cudaStream_t> streams_;
};

} // namespace keldo::ext::cuda::ent
