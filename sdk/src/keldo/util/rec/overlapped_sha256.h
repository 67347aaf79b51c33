// The running SHA-256 of a data file, fed record by record, that hashes a
// large record on the calling thread while a thread of its own makes the
// record's system calls: writing and hashing then take the longer of the
// two, not their sum.
//
// What it guarantees: the digest covers exactly the records that their
// write reports whole, in the order given, as if each had been hashed once
// it was in the file; a record cut short leaves the digest as it was before
// it (add() then takes the part of it that stays in the file). Nothing runs
// behind the caller's back: a record is written and hashed when write()
// returns, so its bytes need to stay valid only during the call, and a
// process killed after the call has handed the whole record to the kernel.
// Each record still costs two hand-overs between the threads, which is why
// only large ones take that way.
#pragma once

#include "keldo/ext/openssl/crypto/sha256.h"

#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace keldo::msg::container::v1
{

class Overlapped_sha256
{
  public:
    // Records smaller than this are written and then hashed on the calling
    // thread: handing them over would cost more than it saves.
    static constexpr std::size_t background_threshold = 64 * 1024;

    // What the system calls of a record did: the bytes that reached the
    // file, and the errno of the call that stopped them short of the record.
    struct Written
    {
        std::size_t bytes = 0;
        int error = 0;
    };

    Overlapped_sha256() = default;
    // Ends the thread.
    ~Overlapped_sha256();
    Overlapped_sha256(const Overlapped_sha256&) = delete;
    Overlapped_sha256& operator=(const Overlapped_sha256&) = delete;

    // Forgets every byte taken so far.
    void reset();

    // Writes a record of `length` bytes in pieces with write() (a callable
    // without arguments that returns Written and does not throw) and takes
    // the record into the digest when write reports it whole. Throws
    // std::runtime_error, before anything is written, when OpenSSL failed on
    // an earlier record or cannot take this one.
    template <typename Write>
    Written write(const iovec* pieces, std::size_t count, std::size_t length, Write&& write)
    {
        using Callable = std::remove_reference_t<Write>;
        const Job job{[](void* context) { return (*static_cast<Callable*>(context))(); },
                      const_cast<void*>(static_cast<const void*>(&write))};
        return write_and_hash(pieces, count, length, job);
    }

    // Takes the first `length` bytes of the pieces (the part of a record cut
    // short that stays in the file). Never throws: a failure of OpenSSL
    // waits for the next write() or final_hex().
    void add(const iovec* pieces, std::size_t count, std::size_t length);

    // The 64 lower-case hexadecimal digits of the digest of every byte
    // taken since the last reset; the hash then needs a reset before it
    // takes bytes again. Throws as write() does.
    std::string final_hex();

  private:
    struct Job
    {
        Written (*run)(void* context);
        void* context;
    };

    Written write_and_hash(const iovec* pieces, std::size_t count, std::size_t length, const Job& job);
    // Hashes the bytes; a failure is kept for the next call instead of
    // thrown, so that the record's bookkeeping is never cut short.
    void hash(const iovec* pieces, std::size_t count, std::size_t length);
    void throw_failure();
    void run();

    ext::openssl::crypto::Sha256 hash_;
    // The state before the record being hashed beside its writing.
    ext::openssl::crypto::Sha256 before_;
    std::exception_ptr failure_;

    std::mutex mutex_;
    std::condition_variable changed_;
    const Job* job_ = nullptr;
    bool done_ = false;
    Written written_;
    bool ending_ = false;
    // Started with the first large record.
    std::thread thread_;
};

} // namespace keldo::msg::container::v1
