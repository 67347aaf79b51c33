// The running SHA-256 of a data file, fed record by record, that hashes a
// large record on a thread of its own while the writer goes on with the next
// one: writing and hashing then take the longer of the two, not their sum.
//
// What it guarantees: the digest covers exactly the parts given to update(),
// in the order given, as if each had been hashed at once. At most one part is
// hashed behind the caller's back; every other call (a further update,
// digest(), reset(), the destructor) first waits for it, so parts never
// overtake one another and the digest is never read half done. The price is
// a rule for the caller: the body of a part given to update() must stay
// valid and unchanged until the next call on this object (the writer keeps
// two record buffers and fills the one that is not being hashed).
#pragma once

#include "keldo/ext/openssl/crypto/sha256.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace keldo::msg::container::v1
{

class Overlapped_sha256
{
  public:
    // Records smaller than this are hashed at once: handing them over would
    // cost more than it saves.
    static constexpr std::size_t background_threshold = 64 * 1024;
    static constexpr std::size_t maximum_prefix = 8;

    Overlapped_sha256() = default;
    // Waits for the part being hashed, then ends the thread.
    ~Overlapped_sha256();
    Overlapped_sha256(const Overlapped_sha256&) = delete;
    Overlapped_sha256& operator=(const Overlapped_sha256&) = delete;

    // Forgets every byte taken so far.
    void reset();

    // Takes a record: its prefix (copied, at most maximum_prefix bytes) and
    // its body (kept, see above). Throws std::runtime_error when OpenSSL
    // failed on this record or on the one before it.
    void update(const void* prefix, std::size_t prefix_length, const void* body, std::size_t body_length);

    // The 64 lower-case hexadecimal digits of the digest of every byte
    // taken since the last reset; the hash then needs a reset before it
    // takes bytes again.
    std::string final_hex();

  private:
    struct Part
    {
        unsigned char prefix[maximum_prefix];
        std::size_t prefix_length = 0;
        const void* body = nullptr;
        std::size_t body_length = 0;
    };

    // Waits until no part is being hashed; rethrows the failure of the last one.
    void wait(std::unique_lock<std::mutex>& lock);
    void hash(const Part& part);
    void run();

    ext::openssl::crypto::Sha256 hash_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Part part_;
    bool pending_ = false;
    bool ending_ = false;
    std::exception_ptr failure_;
    // Started with the first large record.
    std::thread thread_;
};

} // namespace keldo::msg::container::v1
