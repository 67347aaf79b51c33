#include "keldo/util/rec/gathered_record.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <limits>

namespace keldo::msg::container::v1
{

bool Gathered_record::serialize(const google::protobuf::MessageLite& message)
{
    used_ = 0;
    count_ = 0;
    parts_.clear();
    pieces_.clear();
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    bool failed = false;
    {
        google::protobuf::io::CodedOutputStream out(this);
        out.EnableAliasing(true);
        message.SerializeWithCachedSizes(&out);
        out.Trim();
        failed = out.HadError();
    }
    if (failed || count_ != static_cast<std::int64_t>(size))
    {
        parts_.clear();
        count_ = 0;
        return false;
    }
    pieces_.reserve(parts_.size());
    for (const Piece& part : parts_)
        if (part.length > 0)
            pieces_.push_back(
                {const_cast<void*>(part.referred ? part.referred : buffer_.data() + part.offset),
                 part.length});
    return true;
}

bool Gathered_record::Next(void** data, int* size)
{
    if (buffer_.size() < used_ + block)
        buffer_.resize(std::max(buffer_.size() * 2, used_ + block));
    if (!parts_.empty() && !parts_.back().referred && parts_.back().offset + parts_.back().length == used_)
        parts_.back().length += block;
    else
        parts_.push_back({nullptr, used_, block});
    *data = buffer_.data() + used_;
    *size = block;
    used_ += block;
    count_ += block;
    return true;
}

void Gathered_record::BackUp(int count)
{
    // Only ever the end of the block that Next gave last.
    parts_.back().length -= static_cast<std::size_t>(count);
    used_ -= static_cast<std::size_t>(count);
    count_ -= count;
}

bool Gathered_record::WriteAliasedRaw(const void* data, int size)
{
    if (size > 0)
        parts_.push_back({data, 0, static_cast<std::size_t>(size)});
    count_ += size;
    return true;
}

} // namespace keldo::msg::container::v1
