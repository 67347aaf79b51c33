// Ending a test that ran deliveries on the shared asio pool without letting
// the pool (or what a delivery still holds) end on one of its own threads.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace keldo::test
{

// Held first and let go last: the test's end waits (bounded) until what the
// test made has let go of the shared pool, so that the pool never ends on
// one of its own workers (a delivery still running keeps its router, and
// with it the pool).
struct Pool_hold
{
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool =
        keldo::ext::bst::asio::Io_service_context::instance();
    long users = pool.use_count();
    ~Pool_hold()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pool.use_count() > users && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Lets the parts go and waits (bounded) until no delivery still running on
// the shared pool holds one of them, so that none is left to a pool thread
// at the program's exit.
template <typename... Parts> void release_parts(Parts&... parts)
{
    const std::vector<std::weak_ptr<const void>> held{parts...};
    (parts.reset(), ...);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& part : held)
        while (!part.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace keldo::test
