#include "keldo/util/rec/overlapped_sha256.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace keldo::msg::container::v1
{

Overlapped_sha256::~Overlapped_sha256()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Overlapped_sha256::wait(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !pending_; });
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Overlapped_sha256::reset()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    failure_ = nullptr;
    hash_.init();
}

void Overlapped_sha256::update(const void* prefix, std::size_t prefix_length, const void* body,
                               std::size_t body_length)
{
    if (prefix_length > maximum_prefix)
        throw std::length_error("record prefix too long");
    Part part;
    std::memcpy(part.prefix, prefix, prefix_length);
    part.prefix_length = prefix_length;
    part.body = body;
    part.body_length = body_length;

    std::unique_lock<std::mutex> lock(mutex_);
    wait(lock);
    if (body_length < background_threshold)
    {
        // Nothing is being hashed now, and nothing is handed over while
        // this thread holds the lock: the hash is this thread's.
        hash(part);
        return;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    part_ = part;
    pending_ = true;
    lock.unlock();
    changed_.notify_all();
}

std::string Overlapped_sha256::final_hex()
{
    std::unique_lock<std::mutex> lock(mutex_);
    wait(lock);
    hash_.final();
    return hash_.hex();
}

void Overlapped_sha256::hash(const Part& part)
{
    hash_.update(part.prefix, part.prefix_length);
    hash_.update(part.body, part.body_length);
}

void Overlapped_sha256::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [this] { return pending_ || ending_; });
        if (!pending_)
            return;
        const Part part = part_;
        // The caller waits for pending_ to clear before it touches the hash
        // or the body again, so both are this thread's until then.
        lock.unlock();
        std::exception_ptr failure;
        try
        {
            hash(part);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        pending_ = false;
        changed_.notify_all();
    }
}

} // namespace keldo::msg::container::v1
