#include "keldo/util/rec/overlapped_sha256.h"

#include <algorithm>
#include <utility>

namespace keldo::msg::container::v1
{

Overlapped_sha256::~Overlapped_sha256()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Overlapped_sha256::reset()
{
    failure_ = nullptr;
    hash_.init();
}

void Overlapped_sha256::throw_failure()
{
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Overlapped_sha256::hash(const iovec* pieces, std::size_t count, std::size_t length)
{
    try
    {
        for (std::size_t i = 0; i < count && length > 0; ++i)
        {
            const std::size_t taken = std::min(length, pieces[i].iov_len);
            hash_.update(pieces[i].iov_base, taken);
            length -= taken;
        }
    }
    catch (...)
    {
        failure_ = std::current_exception();
    }
}

void Overlapped_sha256::add(const iovec* pieces, std::size_t count, std::size_t length)
{
    if (!failure_)
        hash(pieces, count, length);
}

std::string Overlapped_sha256::final_hex()
{
    throw_failure();
    hash_.final();
    return hash_.hex();
}

Overlapped_sha256::Written Overlapped_sha256::write_and_hash(const iovec* pieces, std::size_t count,
                                                             std::size_t length, const Job& job)
{
    throw_failure();
    if (length < background_threshold)
    {
        // Hashed once the whole record is in, so that the digest never
        // covers a record that was taken back.
        const Written written = job.run(job.context);
        if (written.bytes == length)
            hash(pieces, count, length);
        return written;
    }

    // Fast path of a large record: the thread makes the system calls while
    // this one hashes the same bytes. Both only read the pieces, which stay
    // valid until this returns, because it waits for the thread whatever
    // happens; the state kept in before_ takes the record out of the digest
    // again when it did not reach the file whole, so the digest is the same
    // as that of the slow path. A thread that has not even begun the write
    // when the hashing is done (a busy machine may leave it waiting for a
    // processor) loses the job to this one, which then writes after all:
    // the record never costs more than hashing and writing one after the
    // other.
    before_.copy_from(hash_);
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        done_ = false;
    }
    changed_.notify_all();
    hash(pieces, count, length);
    Written written;
    bool taken_back = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (job_)
        {
            job_ = nullptr;
            taken_back = true;
        }
        else
        {
            changed_.wait(lock, [this] { return done_; });
            written = written_;
        }
    }
    if (taken_back)
        written = job.run(job.context);
    if (written.bytes != length)
    {
        // What went wrong hashing the record no longer counts; a state that
        // cannot be taken back leaves a digest that must not be written.
        failure_ = nullptr;
        try
        {
            hash_.copy_from(before_);
        }
        catch (...)
        {
            failure_ = std::current_exception();
        }
    }
    return written;
}

void Overlapped_sha256::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [this] { return job_ != nullptr || ending_; });
        if (!job_)
            return;
        const Job job = *std::exchange(job_, nullptr);
        lock.unlock();
        const Written written = job.run(job.context);
        lock.lock();
        written_ = written;
        done_ = true;
        changed_.notify_all();
    }
}

} // namespace keldo::msg::container::v1
