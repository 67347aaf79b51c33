#include "keldo/cmp/builtin/frame_buffer_pool.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <algorithm>
#include <utility>

namespace keldo::cmp::builtin
{

namespace pbc = keldo::pb::container::v1;

// Room for every buffer kept, so that taking one back never allocates.
Frame_buffer_pool::Frame_buffer_pool(std::size_t kept) : limit_(kept)
{
    buffers_.reserve(kept);
}

std::shared_ptr<Frame_buffer_pool> Frame_buffer_pool::make(std::size_t kept)
{
    return std::shared_ptr<Frame_buffer_pool>(new Frame_buffer_pool(kept));
}

void Frame_buffer_pool::Container_deleter::operator()(pbc::BaseType* container) const noexcept
{
    pool->take_back(*container);
    delete container;
}

std::shared_ptr<pbc::BaseType> Frame_buffer_pool::container()
{
    return std::shared_ptr<pbc::BaseType>(new pbc::BaseType(), Container_deleter{shared_from_this()});
}

std::string Frame_buffer_pool::copy_of(const void* bytes, std::size_t size)
{
    std::string buffer;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
        const auto fits = std::find_if(buffers_.rbegin(), buffers_.rend(),
                                       [size](const std::string& kept) { return kept.capacity() >= size; });
        if (fits != buffers_.rend())
        {
            buffer = std::move(*fits);
            buffers_.erase(std::next(fits).base());
        }
    }
    // Within its capacity, assign copies into the pages the buffer has.
    buffer.assign(static_cast<const char*>(bytes), size);
    return buffer;
}

std::size_t Frame_buffer_pool::kept() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.size();
}

void Frame_buffer_pool::end_run()
{
    // Swapped in its place, so that the pool keeps its room for every buffer.
    std::vector<std::string> freed;
    freed.reserve(limit_);
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    freed.swap(buffers_);
}

void Frame_buffer_pool::take_back(pbc::BaseType& container) noexcept
{
    // A buffer that a receiver replaced in place (a coder's output) comes
    // back as well, and is kept when it is large enough.
    for (auto& item : *container.mutable_data())
        if (!keep(std::move(*item.mutable_buffer())))
            return;
}

void Frame_buffer_pool::give_back(std::string&& buffer) noexcept
{
    keep(std::move(buffer));
}

bool Frame_buffer_pool::keep(std::string&& buffer) noexcept
{
    if (buffer.capacity() < smallest_kept)
        return true;
    std::string taken;
    taken.swap(buffer);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || buffers_.size() >= limit_)
        return false;
    buffers_.push_back(std::move(taken));
    return true;
}

} // namespace keldo::cmp::builtin
