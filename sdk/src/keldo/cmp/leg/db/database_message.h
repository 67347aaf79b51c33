// The message of the legacy database readers (type "database"): requests
// and answers in six shared, immutable slots. A reader answers by sending a
// changed copy; the message itself is never changed once sent.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/leg/db/records.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::leg::db
{

// The key of a frame lookup.
struct Frame_key
{
    std::int32_t recording_id = 0;
    boost::uuids::uuid guid{};
};

// A row of image_index_entries: its four columns in table order.
struct Image_index_entry
{
    std::int64_t column_1 = 0;
    std::int64_t column_2 = 0;
    std::string column_3;
    std::int64_t column_4 = 0;
};

// The entries of one frame, in the order the server returned them.
class Image_index_entries
{
  public:
    virtual ~Image_index_entries();

    std::vector<std::unique_ptr<Image_index_entry>> entries;
};

class Database_message : public Message
{
  public:
    // All slots empty.
    Database_message();
    // Shares the other's six slots, with a fresh message base (a new
    // synchronization timestamp, no source id).
    Database_message(const Database_message& other);

    static const std::string& static_type();
    const std::string& get_type() const override;

    const std::shared_ptr<const std::int32_t>& recording_id() const { return recording_id_; }
    const std::shared_ptr<const Frame_key>& frame_key() const { return frame_key_; }
    const std::shared_ptr<const std::int64_t>& frame_id() const { return frame_id_; }
    const std::shared_ptr<const keldo::leg::db::Recording>& recording() const { return recording_; }
    const std::shared_ptr<const keldo::leg::db::Frame>& frame() const { return frame_; }
    const std::shared_ptr<const Image_index_entries>& image_index_entries() const
    {
        return image_index_entries_;
    }

    void set_recording_id(std::shared_ptr<const std::int32_t> value) { recording_id_ = std::move(value); }
    void set_frame_key(std::shared_ptr<const Frame_key> value) { frame_key_ = std::move(value); }
    void set_frame_id(std::shared_ptr<const std::int64_t> value) { frame_id_ = std::move(value); }
    void set_recording(std::shared_ptr<const keldo::leg::db::Recording> value)
    {
        recording_ = std::move(value);
    }
    void set_frame(std::shared_ptr<const keldo::leg::db::Frame> value) { frame_ = std::move(value); }
    void set_image_index_entries(std::shared_ptr<const Image_index_entries> value)
    {
        image_index_entries_ = std::move(value);
    }

  private:
    std::shared_ptr<const std::int32_t> recording_id_;
    std::shared_ptr<const Frame_key> frame_key_;
    std::shared_ptr<const std::int64_t> frame_id_;
    std::shared_ptr<const keldo::leg::db::Recording> recording_;
    std::shared_ptr<const keldo::leg::db::Frame> frame_;
    std::shared_ptr<const Image_index_entries> image_index_entries_;
};

} // namespace keldo::cmp::leg::db
