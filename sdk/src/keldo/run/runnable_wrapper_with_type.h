// Turns a shared object with its own start and stop into a runnable of a
// fixed type.
#pragma once

#include "keldo/exception.h"
#include "keldo/run/runnable.h"

#include <utility>

namespace keldo::run
{

template <typename Shared_pointer, int Runnable_type> class Runnable_wrapper_with_type : public Runnable
{
    static_assert(Runnable_type == Runnable::blocking || Runnable_type == Runnable::non_blocking,
                  "a runnable is blocking (0) or non-blocking (1)");

  public:
    // A null pointer throws keldo::Invalid_pointer.
    explicit Runnable_wrapper_with_type(Shared_pointer wrapped) : wrapped_(std::move(wrapped))
    {
        if (!wrapped_)
            throw Invalid_pointer();
    }

    int type() const override { return Runnable_type; }
    void start() override { wrapped_->start(); }
    void stop() override { wrapped_->stop(); }

    const Shared_pointer& wrapped() const { return wrapped_; }

  private:
    Shared_pointer wrapped_;
};

} // namespace keldo::run
