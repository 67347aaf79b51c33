#include "keldo/util/rec/gathered_record.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace keldo::msg::container::v1
{
namespace
{
using google::protobuf::io::CodedOutputStream;
using pb::container::v1::BaseType;
using pb::container::v1::data::Data;

constexpr std::uint32_t delimited_tag(int field)
{
    return static_cast<std::uint32_t>(field) << 3 | 2;
}

// The fields written one by one below are all the fields the schema has:
// a field added to it later sends every message the generic way rather
// than leaving the new field out.
bool schema_is_the_one_written()
{
    static const bool known = []
    {
        const auto has = [](const google::protobuf::Descriptor* type, std::initializer_list<int> numbers)
        {
            if (type->field_count() != static_cast<int>(numbers.size()) || type->extension_range_count() != 0)
                return false;
            for (const int number : numbers)
                if (!type->FindFieldByNumber(number))
                    return false;
            return true;
        };
        return has(BaseType::descriptor(), {BaseType::kSourceIdFieldNumber, BaseType::kCoordinatesFieldNumber,
                                            BaseType::kDataFieldNumber, BaseType::kCommandsFieldNumber,
                                            BaseType::kSystemInfoFieldNumber, BaseType::kEventsFieldNumber,
                                            BaseType::kSensorsFieldNumber, BaseType::kEncryptionsFieldNumber,
                                            BaseType::kGpsFieldNumber}) &&
               has(Data::descriptor(), {Data::kDataIdFieldNumber, Data::kBufferFieldNumber,
                                        Data::kCoordinatesFieldNumber, Data::kStreamIndicesFieldNumber,
                                        Data::kMetadataFieldNumber, Data::kAttributesFieldNumber});
    }();
    return known;
}

// Sub-messages are copied whole into the buffer, so each must be small;
// one holding a large field goes the generic way, which refers to it.
template <typename Message> bool all_small(const google::protobuf::RepeatedPtrField<Message>& messages)
{
    for (int i = 0, n = messages.size(); i < n; ++i)
        if (messages.Get(i).GetCachedSize() >= Gathered_record::block)
            return false;
    return true;
}

bool referred(const std::string& field)
{
    return field.size() >= static_cast<std::size_t>(Gathered_record::block);
}

// Writes fields into the buffer and collects the pieces: copied bytes in
// runs, referred fields as pieces of their own.
struct Field_writer
{
    std::uint8_t* at;
    std::uint8_t* run; // the start of the copied bytes not yet in a piece
    std::vector<iovec>& pieces;

    void head(std::uint32_t tag, std::size_t length)
    {
        at = CodedOutputStream::WriteTagToArray(tag, at);
        at = CodedOutputStream::WriteVarint32ToArray(static_cast<std::uint32_t>(length), at);
    }
    void bytes(std::uint32_t tag, const std::string& field)
    {
        head(tag, field.size());
        if (!referred(field))
        {
            std::memcpy(at, field.data(), field.size());
            at += field.size();
            return;
        }
        end_run();
        pieces.push_back({const_cast<char*>(field.data()), field.size()});
    }
    // Out of line, so that the loops over lists, most of them empty, are
    // inlined instead.
    [[gnu::noinline]] void message(std::uint32_t tag, const google::protobuf::MessageLite& sub)
    {
        head(tag, static_cast<std::size_t>(sub.GetCachedSize()));
        at = sub.SerializeWithCachedSizesToArray(at);
    }
    template <typename Message>
    [[gnu::always_inline]] void messages(std::uint32_t tag,
                                         const google::protobuf::RepeatedPtrField<Message>& list)
    {
        for (int i = 0, n = list.size(); i < n; ++i)
            message(tag, list.Get(i));
    }
    void end_run()
    {
        if (at > run)
            pieces.push_back({run, static_cast<std::size_t>(at - run)});
        run = at;
    }
};
} // namespace

void Gathered_record::reset()
{
    used_ = 0;
    count_ = 0;
    parts_.clear();
    pieces_.clear();
}

bool Gathered_record::serialize(const BaseType& message)
{
    reset();
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    if (schema_is_the_one_written() && serialize_fields(message, size))
        return true;
    return serialize(static_cast<const google::protobuf::MessageLite&>(message));
}

// Fast path: the message's fields in the order of their numbers, as the
// generated serializer writes them, each string or bytes field as tag,
// length and bytes (referred to when it is a block or more, copied
// otherwise), each sub-message as tag, cached length and its own
// serialization, and each Data item the same way one level down. It runs
// right after ByteSizeLong, so the cached sizes are current (the caller
// holds the message unchanged), and it takes only messages whose every
// field it writes: no unknown fields on the message or its items (their
// place among the fields is the generic serializer's business), no large
// sub-message other than the items, and the schema checked above. The
// total is compared with the message's size at the end; a mismatch, which
// would be a fault here, falls back to the generic way rather than write
// a wrong record.
bool Gathered_record::serialize_fields(const BaseType& message, std::size_t size)
{
    if (!message.unknown_fields().empty() || !all_small(message.coordinates()) ||
        !all_small(message.commands()) || !all_small(message.systeminfo()) || !all_small(message.events()) ||
        !all_small(message.sensors()) || !all_small(message.encryptions()) || !all_small(message.gps()))
        return false;
    std::size_t referred_bytes =
        message.has_sourceid() && referred(message.sourceid()) ? message.sourceid().size() : 0;
    const auto& items = message.data();
    for (int i = 0, n = items.size(); i < n; ++i)
    {
        const Data& item = items.Get(i);
        if (!item.unknown_fields().empty() || !all_small(item.coordinates()) ||
            !all_small(item.attributes()) ||
            (item.has_metadata() && item.metadata().GetCachedSize() >= block))
            return false;
        // Under the same conditions as the writing below, so that the
        // buffer takes exactly the copied bytes.
        if (item.has_dataid() && referred(item.dataid()))
            referred_bytes += item.dataid().size();
        if (item.has_buffer() && referred(item.buffer()))
            referred_bytes += item.buffer().size();
        for (int j = 0, m = item.streamindices_size(); j < m; ++j)
            if (referred(item.streamindices(j)))
                referred_bytes += item.streamindices(j).size();
    }
    if (buffer_.size() < size - referred_bytes)
        buffer_.resize(std::max(buffer_.size() * 2, size - referred_bytes));

    std::uint8_t* const begin = buffer_.data();
    Field_writer out{begin, begin, pieces_};
    if (message.has_sourceid())
        out.bytes(delimited_tag(BaseType::kSourceIdFieldNumber), message.sourceid());
    out.messages(delimited_tag(BaseType::kCoordinatesFieldNumber), message.coordinates());
    for (int i = 0, n = items.size(); i < n; ++i)
    {
        const Data& item = items.Get(i);
        out.head(delimited_tag(BaseType::kDataFieldNumber), static_cast<std::size_t>(item.GetCachedSize()));
        if (item.has_dataid())
            out.bytes(delimited_tag(Data::kDataIdFieldNumber), item.dataid());
        if (item.has_buffer())
            out.bytes(delimited_tag(Data::kBufferFieldNumber), item.buffer());
        out.messages(delimited_tag(Data::kCoordinatesFieldNumber), item.coordinates());
        for (int j = 0, m = item.streamindices_size(); j < m; ++j)
            out.bytes(delimited_tag(Data::kStreamIndicesFieldNumber), item.streamindices(j));
        if (item.has_metadata())
            out.message(delimited_tag(Data::kMetadataFieldNumber), item.metadata());
        out.messages(delimited_tag(Data::kAttributesFieldNumber), item.attributes());
    }
    out.messages(delimited_tag(BaseType::kCommandsFieldNumber), message.commands());
    out.messages(delimited_tag(BaseType::kSystemInfoFieldNumber), message.systeminfo());
    out.messages(delimited_tag(BaseType::kEventsFieldNumber), message.events());
    out.messages(delimited_tag(BaseType::kSensorsFieldNumber), message.sensors());
    out.messages(delimited_tag(BaseType::kEncryptionsFieldNumber), message.encryptions());
    out.messages(delimited_tag(BaseType::kGpsFieldNumber), message.gps());
    out.end_run();

    if (static_cast<std::size_t>(out.at - begin) + referred_bytes != size)
    {
        reset();
        return false;
    }
    count_ = static_cast<std::int64_t>(size);
    return true;
}

bool Gathered_record::serialize(const google::protobuf::MessageLite& message)
{
    reset();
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
