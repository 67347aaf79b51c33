// Buffers for the bytes of a grabber's frames that come back when the last
// holder of a frame lets go of it, and are filled again for a later frame.
//
// A frame of megabytes in a fresh buffer is a mapping of its own (the
// service's allocator hands blocks from 128 KiB on out as mappings, so that
// they go back to the system once freed): filling it costs a page fault per
// page, about a thousand for a 4 MiB frame, and freeing it a system call. A
// buffer that comes back is filled where its pages already are. A grabber
// ends each run with end_run, which frees what is kept and what comes back
// until the next frame is filled, so nothing outlives the run that filled it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::cmp::builtin
{

class Frame_buffer_pool : public std::enable_shared_from_this<Frame_buffer_pool>
{
  public:
    // Buffers kept at most, beyond which one that comes back is freed: as
    // many frames as a camera's receivers plausibly hold at once (ten
    // waiting deliveries of one receiver and the one it is processing, a
    // few more in a writer's or a coder's hands).
    static constexpr std::size_t default_kept = 16;
    // Smaller buffers come from the allocator's arenas, which reuse them
    // without the pool.
    static constexpr std::size_t smallest_kept = 64 << 10;

    static std::shared_ptr<Frame_buffer_pool> make(std::size_t kept = default_kept);

    Frame_buffer_pool(const Frame_buffer_pool&) = delete;
    Frame_buffer_pool& operator=(const Frame_buffer_pool&) = delete;

    // What destroys the pool's containers: it holds the pool.
    struct Container_deleter
    {
        std::shared_ptr<Frame_buffer_pool> pool;
        void operator()(keldo::pb::container::v1::BaseType* container) const noexcept;
    };

    // An empty container whose data items give their buffers to the pool
    // when it is destroyed, by whichever thread lets go of it last; the pool
    // lives as long as such a container.
    std::shared_ptr<keldo::pb::container::v1::BaseType> container();
    // A buffer that a holder of one of the pool's frames took out of its
    // item before it put other bytes there (a coder that replaces the
    // frame's bytes in place): kept as one that came back with its container.
    void give_back(std::string&& buffer) noexcept;
    // A copy of the bytes, in a buffer that came back when one large enough
    // is kept.
    std::string copy_of(const void* bytes, std::size_t size);

    // Buffers kept now.
    std::size_t kept() const;
    // Frees what is kept, and what comes back from now until the next
    // copy_of: the frames of a run that has ended, still held downstream.
    void end_run();

  private:
    explicit Frame_buffer_pool(std::size_t kept);

    void take_back(keldo::pb::container::v1::BaseType& container) noexcept;
    // Keeps a buffer large enough while there is room; false when the pool
    // is full or its run has ended (the buffer is freed then).
    bool keep(std::string&& buffer) noexcept;

    mutable std::mutex mutex_;
    std::vector<std::string> buffers_;
    const std::size_t limit_;
    bool ended_ = false;
};

} // namespace keldo::cmp::builtin
