#include "keldo/cmp/leg/db/database_message.h"

namespace keldo::cmp::leg::db
{

Image_index_entries::~Image_index_entries() = default;

Database_message::Database_message() = default;

Database_message::Database_message(const Database_message& other)
    : Message(), recording_id_(other.recording_id_), frame_key_(other.frame_key_), frame_id_(other.frame_id_),
      recording_(other.recording_), frame_(other.frame_), image_index_entries_(other.image_index_entries_)
{
}

const std::string& Database_message::static_type()
{
    static const std::string type = "database";
    return type;
}

const std::string& Database_message::get_type() const
{
    return static_type();
}

} // namespace keldo::cmp::leg::db
