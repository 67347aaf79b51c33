// Container messages against FFmpeg's packets, frames and codec parameters,
// and the time coordinates and time bases they carry.
//
// Time: the grabbing time (wall clock) and the device time (the media's own
// time), microseconds since 1970, sit on the container; the count, pts and
// dts (in units of the item's TimeBase) on its data item. Problems are
// logged under "Proto conversion" at FFmpeg's error level; the conversions
// throw nothing.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace keldo::ext::ffmpeg
{

using Base_type = keldo::pb::container::v1::BaseType;

// A new container of an encoded packet read from the input: the grabbing
// time (now), the source id, and one data item with a copy of the packet's
// bytes, the stream name as its stream index and the count. Video of
// inter-frame codecs (H.264) carries the device time, pts, dts, the stream's
// time base and extra data; video of intra-only or lossless codecs (MJPEG,
// raw video) the stream's frame rate instead; audio and other media the pts
// and the time base. The input's device-time origin is worked out once and
// kept in it.
std::shared_ptr<Base_type> packet_to_message(const std::string& source_id, const std::string& stream_name,
                                             const std::shared_ptr<AVFormatContext>& input,
                                             const AVPacket& packet, std::uint64_t count);

// A new container of a video frame decoded from the stream of the input, as
// raw video: the picture packed without row padding, the device time of its
// presentation time, the count and the stream's frame rate. A frame without
// presentation time takes its best-effort time; without either it gets no
// device time.
std::shared_ptr<Base_type> decoded_frame_to_message(const std::string& source_id,
                                                    const std::string& stream_name, int stream_number,
                                                    const std::shared_ptr<AVFormatContext>& input,
                                                    const AVFrame& frame, std::uint64_t count);

// A packet of the message's data item at the index (the first item when the
// index is past the end), with that index as its stream index. The packet's
// data points into the item's Buffer: the message must outlive the packet,
// and the packet is not written. Null for a message without data items.
Packet_pointer message_to_packet(const Base_type& message, int index);

// The codec parameters of the first data item; the override, when it names a
// codec ("none" names none), replaces the item's codec. Null for a message
// without data items.
Codec_parameters_pointer message_to_codec_parameters(const Base_type& message,
                                                     const std::string& codec_override);

// A frame of the first data item, with its own copy of the picture or the
// samples; its pts is the message's grabbing time. Null (with one error
// line) for a message without data items, for a picture without width or
// height, without an FFmpeg pixel format or longer than the Buffer, and for
// audio without channels or without an FFmpeg sample format.
Frame_pointer message_to_frame(const Base_type& message);
// The same whose picture is the message's Buffer itself, not a copy: for a
// reader that is done with the frame before the message can change (a
// conversion); it must not keep or reference the frame.
Frame_pointer message_to_frame_view(const Base_type& message);

// The input container with the packet as its payload: the container without
// Data and Gps, its first item without Buffer, the codec of the context and
// the packet's bytes and times. With restamp, the grabbing times become now.
std::shared_ptr<Base_type> encoded_message_from_input(const Base_type& input,
                                                      const std::shared_ptr<AVCodecContext>& context,
                                                      const std::shared_ptr<AVPacket>& packet, bool restamp);

// The input container with the raw frame as its payload (picture packed
// without row padding; samples padded to FFmpeg's default alignment, planes
// one after another). A pixel-format name override other than "none" sets
// the item's pixel format; a stream-index text, when not empty, replaces the
// item's stream indices.
// With packed, a picture's bytes are taken from it as they are (the frame's
// picture already packed there), not packed again.
std::shared_ptr<Base_type> raw_message_from_input(const Base_type& input, const AVFrame& frame,
                                                  const std::string& pixel_format_override,
                                                  const std::string& stream_index,
                                                  std::string* packed = nullptr);

// FFmpeg's name of the first item's pixel format or sample format, or empty.
std::string message_format_name(const Base_type& message);
// Whether the first item is a key frame; true when the message says nothing
// of it (logging "Message has no codec." or "Message has no properties."
// when it lacks those).
bool is_key_frame(const Base_type& message);
// The first item's time base, 1/1000000 without one.
std::pair<std::uint32_t, std::uint32_t> message_time_base(const Base_type& message);
// The first grabbing time of the container, in microseconds; 0 without one.
std::uint64_t message_grabbing_time(const Base_type& message);

// Every grabbing time coordinate of the container gets the stamp.
void set_grabbing_time(Base_type& message, std::uint64_t microseconds);

// The wall clock in microseconds since 1970.
std::uint64_t now_microseconds();

// Appends a coordinate of type Time with the source, format and stamp.
keldo::pb::container::v1::coordinates::Time& add_time_coordinate(
    google::protobuf::RepeatedPtrField<keldo::pb::container::v1::coordinates::Coordinate>& coordinates,
    keldo::pb::container::v1::coordinates::Time::TimeSource source,
    keldo::pb::container::v1::coordinates::Time::TimeFormat format, std::uint64_t stamp);

} // namespace keldo::ext::ffmpeg
