#include "recording_reader.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include <cstdint>

namespace keldo::xtn::jsonify
{

namespace
{
namespace pio = google::protobuf::io;
using keldo::pb::container::v1::BaseType;
using keldo::pb::container::v1::IndexEntry;

const std::uint32_t largest_length = 0x7fffffffu;

std::streamoff measure(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return size < 0 ? 0 : size;
}

// Parses one length-framed message from the decoder, which stands after the
// length; false when it did not parse (the message keeps what did).
bool parse_framed(pio::CodedInputStream& decoder, std::uint32_t length, google::protobuf::Message& message)
{
    if (length > largest_length)
        throw Bad_cast_to();
    const auto limit = decoder.PushLimit(static_cast<int>(length));
    const bool parsed = message.ParsePartialFromCodedStream(&decoder) && decoder.ConsumedEntireMessage() &&
                        message.IsInitialized();
    if (!parsed)
    {
        KELDO_LOG(Error, "Could not parse input.");
        // The rest of the frame, so that the next record is read from its start.
        decoder.Skip(decoder.BytesUntilLimit());
    }
    decoder.PopLimit(limit);
    return parsed;
}
} // namespace

Recording_reader::Recording_reader(const std::filesystem::path& stem)
    : data_(std::filesystem::path(stem).concat(".dat"), std::ios::binary),
      index_(std::filesystem::path(stem).concat(".idx"), std::ios::binary)
{
    for (const auto* file : {&data_, &index_})
        if (file->failure() && file->failure()->kind == util::File_read_failure::Kind::Not_regular)
            refusals_.push_back(util::refusal_text(
                std::filesystem::path(stem).concat(file == &data_ ? ".dat" : ".idx"), *file->failure()));
    if (data_.is_open())
        data_size_ = measure(data_);
    if (index_.is_open())
    {
        index_input_ = std::make_unique<pio::IstreamInputStream>(&index_);
        index_decoder_ = std::make_unique<pio::CodedInputStream>(index_input_.get());
    }
}

Recording_reader::~Recording_reader() = default;

const Recording_reader::Entries& Recording_reader::entries()
{
    if (entries_)
        return *entries_;
    entries_ = std::make_shared<Entries>();
    if (!index_decoder_)
        return *entries_;
    std::uint32_t length = 0;
    while (index_decoder_->ReadVarint32(&length))
    {
        auto entry = std::make_shared<IndexEntry>();
        parse_framed(*index_decoder_, length, *entry);
        entries_->push_back(std::move(entry));
    }
    return *entries_;
}

std::shared_ptr<BaseType> Recording_reader::message(const IndexEntry& entry)
{
    const auto offset = static_cast<std::int64_t>(entry.offset());
    if (offset < 0 || offset >= data_size_)
        return nullptr;
    data_.clear();
    data_.seekg(offset);
    pio::IstreamInputStream input(&data_);
    pio::CodedInputStream decoder(&input);
    std::uint32_t length = 0;
    if (!decoder.ReadLittleEndian32(&length))
        return nullptr;
    auto message = std::make_shared<BaseType>();
    parse_framed(decoder, length, *message);
    return message;
}

} // namespace keldo::xtn::jsonify
