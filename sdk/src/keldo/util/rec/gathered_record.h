// A message serialized for one gathering write (writev): its small fields are
// encoded into a buffer that is reused from record to record, and its large
// bytes and string fields (image and sensor buffers) are referred to where
// they lie in the message instead of being copied.
//
// What it guarantees: the pieces, taken in order, are exactly the bytes that
// protobuf's own serialization of the message gives (the same encoder writes
// them; only the large fields are handed over by address rather than by
// copy). The price is a rule for the caller: the pieces point into the
// message, so it must stay alive and unchanged (its read lock held) until
// they have been written; they are valid until the next serialize().
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace google::protobuf
{
class MessageLite;
}

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::msg::container::v1
{

class Gathered_record final : public google::protobuf::io::ZeroCopyOutputStream
{
  public:
    // The encoder gets buffer space in blocks of this size; a field that does
    // not fit in what is left of a block (so every field of a block or more)
    // is referred to, shorter ones are copied.
    static constexpr int block = 1024;

    Gathered_record() = default;
    Gathered_record(const Gathered_record&) = delete;
    Gathered_record& operator=(const Gathered_record&) = delete;

    // Serializes the message; false (and no pieces) when it cannot be
    // serialized, for example because it is larger than protobuf allows.
    bool serialize(const google::protobuf::MessageLite& message);
    // The same for a recording's message, written field by field without an
    // output stream where it can be (see the source); the same bytes and the
    // same large fields referred to.
    bool serialize(const pb::container::v1::BaseType& message);

    const std::vector<iovec>& pieces() const { return pieces_; }
    std::size_t size() const { return static_cast<std::size_t>(count_); }

    // The stream the encoder writes to.
    bool Next(void** data, int* size) override;
    void BackUp(int count) override;
    std::int64_t ByteCount() const override { return count_; }
    bool WriteAliasedRaw(const void* data, int size) override;
    bool AllowsAliasing() const override { return true; }

  private:
    // The field-by-field serialization; false when the message has what it
    // does not write (unknown fields, a large field inside a sub-message).
    bool serialize_fields(const pb::container::v1::BaseType& message, std::size_t size);
    void reset();

    // A piece in the buffer is kept as an offset, so that the buffer may
    // grow while the message is encoded.
    struct Piece
    {
        const void* referred;
        std::size_t offset;
        std::size_t length;
    };

    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    std::vector<Piece> parts_;
    std::vector<iovec> pieces_;
    std::int64_t count_ = 0;
};

} // namespace keldo::msg::container::v1
