// The framing of payloads on the Nice gateway's reliable ICE stream: the
// marker "KELDO_NICE_DATA", the payload length (32-bit little-endian), the
// payload; frames follow each other with nothing in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace keldo::ext::nice
{

constexpr char frame_marker[] = "KELDO_NICE_DATA";
constexpr std::size_t frame_marker_size = 15;
constexpr std::size_t frame_header_size = frame_marker_size + 4;
// The largest payload a frame may announce, and the most that waits to be sent.
constexpr std::size_t max_frame_payload = 64u * 1024u * 1024u;

// The frame of one payload: 19 + size bytes.
std::string make_frame(const void* payload, std::size_t size);

// Takes the stream in chunks as they come and hands on each complete
// payload. A marker or length split over chunks is kept until the rest
// comes. A frame that announces more than max_frame_payload is refused: the
// search goes on after the first byte of its marker. Length 0 hands on
// nothing. Bytes outside frames are dropped. Between two chunks at most one
// frame's payload and 18 header bytes are kept.
class Frame_reassembler
{
  public:
    using Payload_handler = std::function<void(const char* bytes, std::size_t size)>;

    void feed(const char* bytes, std::size_t size, const Payload_handler& handler);
    // Drops a half-received frame.
    void reset();

    // Bytes held between chunks.
    std::size_t held() const { return header_.size() + payload_.size(); }

  private:
    // Header bytes (or the bytes that may begin one) while no payload is due.
    std::string header_;
    std::string payload_;
    std::uint32_t expected_ = 0;
};

} // namespace keldo::ext::nice
