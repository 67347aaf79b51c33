// The media IO of a video item's player: the Buffer bytes of the container
// data items pushed into it form one byte stream that the player reads. It
// holds references to the messages (no copy) in a queue of at most 10
// packets and drops packets when the player falls behind: the two oldest of
// a raw or intra-only stream, and for an inter-coded stream everything up to
// the next queued key frame (or all of it, and then the delta frames until a
// key frame comes), so that the decoder never sees a broken reference chain.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/qtav/media_io.h"
#include "keldo/log/log_throttle.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::ext::qt::media
{

class Base_type_safe_idx_media_io : public qtav::MediaIO
{
    Q_OBJECT
  public:
    using Message = std::shared_ptr<cmp::msg::Base_type_safe>;
    static constexpr std::size_t max_packets = 10;

    explicit Base_type_safe_idx_media_io(QObject* parent = nullptr);

    QString name() const override;
    bool isSeekable() const override { return false; }
    // Waits, polling every 1 ms, until a packet is queued or the IO is
    // closed (0); then whole packets that fit, or the next part of a packet
    // larger than maxSize.
    qint64 read(char* data, qint64 maxSize) override;
    bool seek(qint64, int) override { return false; }
    qint64 position() const override { return 0; }
    qint64 size() const override { return 0; }
    bool isVariableSize() const override { return true; }

    // Queues the bytes of the message's data entry at the index; false only
    // when closed. A full queue drops first (one throttled Warning per 30 s).
    bool push(const Message& message, int index);
    // With the front packet unread and 9 or more packets queued, drops down
    // to 8 (inter-coded streams: see above); true when fewer than 10 remain.
    bool drop_oldest();
    // Discards the queue but a partly read front packet.
    void reset();
    // Every waiting and later read returns 0, every later push false.
    void close();

    std::size_t queued_packets() const;

  private:
    struct Packet
    {
        const std::string* bytes = nullptr;
        Message message;
        bool inter_coded = false;
        bool key = true;
    };

    bool drop_oldest_locked();

    const QString name_ = QStringLiteral("Base_type_safe_idx_media_io");
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::deque<Packet> queue_;
    std::size_t read_offset_ = 0;
    log::Log_throttle drop_throttle_;
    // An inter-coded packet was dropped: later delta frames are discarded until a key frame.
    bool awaiting_key_ = false;
};

} // namespace keldo::ext::qt::media
