/*
 * Joins calls to push and the player's blocking read at one queue guarded by one mutex. push sorts
 * each entry into inter-coded or not and key frame or not, and a full queue goes through
 * drop_oldest_locked first. Two fields steer the dropping: read_offset_ is nonzero while the front
 * packet is partly read and so has to stay, and awaiting_key_ holds back delta frames after
 * inter-coded packets were lost.
 */
#include "keldo/ext/qt/media/base_type_safe_idx_media_io.h"

#include "keldo/ext/qt/media/key_frames.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/message_text.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace keldo::ext::qt::media
{

Base_type_safe_idx_media_io::Base_type_safe_idx_media_io(QObject* parent)
    : qtav::MediaIO(parent), drop_throttle_(boost::posix_time::microseconds(30'000'000))
{
}

QString Base_type_safe_idx_media_io::name() const { return name_; }

bool Base_type_safe_idx_media_io::push(const Message& message, int index)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    const auto reader = message->read();
    // An index without an entry is ignored but still answers true, because false is kept for a
    // closed IO.
    if (index < 0 || index >= reader->data_size())
        return true;
    const auto& data = reader->data(index);
    const bool inter_coded = is_inter_coded(data);
    const bool key = !inter_coded || is_key_frame(data);
    if (queue_.size() >= max_packets)
    {
        std::string streams;
        for (const auto& stream : data.streamindices())
            streams += stream;
        log::Log_record_header header(log::Severity::Warning);
        log::apply_log_throttle(header, drop_throttle_);
        log::log_message(header, format("Dropping frames of stream(s) %s.", streams));
        if (!drop_oldest_locked())
        {
            // The reader is inside the front packet: the newest frame goes.
            if (inter_coded)
                awaiting_key_ = true;
            return true;
        }
    }
    if (inter_coded)
    {
        if (awaiting_key_ && !key)
            return true;
        if (key)
            awaiting_key_ = false;
    }
    // The packet points at the bytes inside the message and holds the shared message beside them,
    // which keeps the string alive while queued. An empty buffer is left out, as read would return
    // 0 for it alone, the same answer as when closed.
    if (!data.buffer().empty())
        queue_.push_back(Packet{&data.buffer(), message, inter_coded, key});
    return true;
}

bool Base_type_safe_idx_media_io::drop_oldest()
{
    std::lock_guard lock(mutex_);
    return drop_oldest_locked();
}

// Expects mutex_ to be held by the caller; std::mutex cannot be locked twice by one thread.
bool Base_type_safe_idx_media_io::drop_oldest_locked()
{
    if (read_offset_ == 0 && queue_.size() >= max_packets - 1)
    {
        if (queue_.front().inter_coded)
        {
            // The search starts behind the front so that at least one packet goes. With key frames
            // at positions 0 and 4 of ten packets, the first four are erased and six stay, led by
            // a key frame.
            std::size_t next_key = 1;
            while (next_key < queue_.size() && !queue_[next_key].key)
                ++next_key;
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(next_key));
            if (queue_.empty())
                awaiting_key_ = true;
        }
        else
            while (queue_.size() >= max_packets - 1)
                queue_.pop_front();
    }
    return queue_.size() < max_packets;
}

void Base_type_safe_idx_media_io::reset()
{
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return;
    const bool inter_coded = queue_.back().inter_coded;
    // The partly read front packet survives, otherwise read_offset_ would point into a different
    // packet.
    const std::size_t kept = read_offset_ != 0 ? 1 : 0;
    if (queue_.size() > kept && inter_coded)
        awaiting_key_ = true;
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(kept), queue_.end());
}

void Base_type_safe_idx_media_io::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::size_t Base_type_safe_idx_media_io::queued_packets() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

qint64 Base_type_safe_idx_media_io::read(char* data, qint64 maxSize)
{
    for (;;)
    {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return 0;
            if (!queue_.empty())
                break;
        }
        // The lock is released during the sleep so that push, reset and close can get in.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex_);
    // Checked again because close may have run between the loop's unlock and this lock.
    if (closed_ || maxSize <= 0)
        return 0;
    const auto room = static_cast<std::size_t>(maxSize);
    // The rest of a split packet is returned by itself. A 100-byte packet read with maxSize 40
    // comes out as 40, 40 and 20 bytes, and only the last read pops it.
    if (read_offset_ != 0)
    {
        const std::string& bytes = *queue_.front().bytes;
        const std::size_t rest = bytes.size() - read_offset_;
        if (rest > room)
        {
            std::memcpy(data, bytes.data() + read_offset_, room);
            read_offset_ += room;
            return maxSize;
        }
        std::memcpy(data, bytes.data() + read_offset_, rest);
        read_offset_ = 0;
        queue_.pop_front();
        return static_cast<qint64>(rest);
    }
    std::size_t count = 0;
    while (!queue_.empty())
    {
        const std::string& bytes = *queue_.front().bytes;
        // count never exceeds room, so the subtraction cannot wrap. With room for 100 and packets
        // of 30, 50 and 40 bytes, the first two are copied, 80 is returned and the third waits
        // whole.
        if (bytes.size() > room - count)
        {
            if (count == 0)
            {
                std::memcpy(data, bytes.data(), room);
                read_offset_ = room;
                count = room;
            }
            break;
        }
        std::memcpy(data + count, bytes.data(), bytes.size());
        count += bytes.size();
        queue_.pop_front();
    }
    return static_cast<qint64>(count);
}

} // namespace keldo::ext::qt::media
