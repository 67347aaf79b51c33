// HDLC-style framing of the serial control line: each frame carries one
// payload (a serialized MessageBase) between 0x7E flags, with byte stuffing
// and the 16-bit PPP frame check sequence.
#pragma once

#include "keldo/catching_combiner.h"

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldo::ptc::kld
{

// The 16-bit frame check sequence of PPP (initial value 0xFFFF, reflected
// polynomial 0x8408). A good frame checked over its FCS bytes gives 0xF0B8.
std::uint16_t hdlc_fcs16(std::uint16_t fcs, const std::uint8_t* bytes, std::size_t count) noexcept;

class Hdlc_transcoder
{
  public:
    enum class Frame_kind : std::uint8_t
    {
        data = 0, // information frame
        ack = 1,  // receive ready
        nack = 2, // reject
    };

    enum class Error
    {
        decode_error = 0,
        encode_error = 1,
    };

    // Address, kind and 3-bit sequence number of a frame: N(S) of a DATA
    // frame, N(R) of an ACK or NACK.
    struct Frame_control
    {
        std::uint8_t address = 0;
        Frame_kind kind = Frame_kind::data;
        std::uint8_t sequence = 0;
    };

    static constexpr std::uint8_t flag = 0x7E;
    static constexpr std::uint8_t escape = 0x7D;
    static constexpr std::uint8_t escape_xor = 0x20;
    static constexpr std::uint16_t good_fcs = 0xF0B8;

    // Bytes kept while a frame is incomplete; a frame that grows past this is
    // dropped with a decode error.
    static constexpr std::size_t default_receive_limit = 4u * 1024u * 1024u;

    using write_signal_type = boost::signals2::signal<void(const std::uint8_t*, std::size_t),
                                                      keldo::detail::Catching_combiner<void>>;
    using frame_signal_type = boost::signals2::signal<void(std::uint8_t, const std::uint8_t*, std::size_t),
                                                      keldo::detail::Catching_combiner<void>>;
    using supervisory_signal_type =
        boost::signals2::signal<void(const Frame_control&), keldo::detail::Catching_combiner<void>>;
    using error_signal_type = boost::signals2::signal<void(Error), keldo::detail::Catching_combiner<void>>;

    explicit Hdlc_transcoder(std::size_t receive_limit = default_receive_limit);

    // Appends the bytes to the receive buffer and emits every complete frame.
    void decode(const std::uint8_t* bytes, std::size_t count);

    // Frames the bytes with the given address and this transcoder's kind and
    // sequence number and emits the frame on the write signal.
    void encode(std::uint8_t address, const std::uint8_t* bytes, std::size_t count);

    // Largest encoded frame for a payload of the given length.
    static std::size_t max_frame_size(std::size_t payload_size) noexcept
    {
        return 2 + 2 + 2 * payload_size + 4;
    }

    static std::uint8_t control_byte(Frame_kind kind, std::uint8_t sequence) noexcept;
    static Frame_control parse_control(std::uint8_t address, std::uint8_t control) noexcept;

    const Frame_control& framing() const noexcept { return framing_; }
    void set_framing(const Frame_control& framing) noexcept { framing_ = framing; }

    std::size_t buffered() const noexcept { return receive_.size(); }

    write_signal_type& write_signal() { return write_signal_; }
    // DATA frames only: the address and the payload without the FCS.
    frame_signal_type& frame_signal() { return frame_signal_; }
    // ACK and NACK frames; they carry no request.
    supervisory_signal_type& supervisory_signal() { return supervisory_signal_; }
    error_signal_type& error_signal() { return error_signal_; }

  private:
    // Consumes one frame from the front of the receive buffer; false when
    // more bytes are needed.
    bool extract_one();

    Frame_control framing_;
    std::size_t receive_limit_;
    std::vector<std::uint8_t> receive_;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> decoded_;
    write_signal_type write_signal_;
    frame_signal_type frame_signal_;
    supervisory_signal_type supervisory_signal_;
    error_signal_type error_signal_;
};

} // namespace keldo::ptc::kld
