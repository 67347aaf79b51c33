// HDLC-style framing of a serial byte stream: each frame carries one payload
// between 0x7E flags, with an address byte, a control byte, byte stuffing and
// the 16-bit frame check sequence of RFC 1662. The frame codec is a set of
// pure functions over caller buffers; the transcoder adds the buffers, the
// resynchronisation and the signals, and performs no I/O itself.
#pragma once

#include "keldo/catching_combiner.h"

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldo::ptc::kld
{

constexpr std::uint8_t hdlc_flag = 0x7E;
constexpr std::uint8_t hdlc_escape = 0x7D;
constexpr std::uint8_t hdlc_escape_xor = 0x20;
// What the check gives over a good frame's address, control, payload and check bytes.
constexpr std::uint16_t hdlc_good_fcs = 0xF0B8;

// The codec's return codes besides a closing-flag index.
constexpr int hdlc_invalid_argument = -22;
constexpr int hdlc_incomplete = -122;
constexpr int hdlc_bad_frame = -5;

// One step of the 16-bit FCS of RFC 1662 (the CRC of ITU-T X.25: reflected
// polynomial 0x8408); a check starts at 0xFFFF.
std::uint16_t hdlc_fcs16(std::uint16_t fcs, std::uint8_t byte) noexcept;
// The steps over a run of bytes.
std::uint16_t hdlc_fcs16(std::uint16_t fcs, const char* bytes, std::size_t count) noexcept;

enum class Hdlc_kind : std::int32_t
{
    Data = 0, // information frame, control ((sequence & 7) << 1) | 0x10
    Ack = 1,  // receive ready, control (sequence << 5) | 0x01
    Nack = 2, // reject, control (sequence << 5) | 0x09
};

// Address, kind and 3-bit sequence number of a frame: N(S) of a data frame,
// N(R) of an acknowledgement.
struct Hdlc_control
{
    std::uint8_t address = 0;
    Hdlc_kind kind = Hdlc_kind::Data;
    std::uint8_t sequence = 0;
};

// The control byte of a kind and sequence; another kind gives 0x00.
std::uint8_t hdlc_control_byte(Hdlc_kind kind, std::uint8_t sequence) noexcept;
// Kind and sequence of a received control byte, with the address.
Hdlc_control hdlc_parse_control(std::uint8_t address, std::uint8_t control) noexcept;

// Where a scan of hdlc_decode_frame stands. Positions are indices into the
// input. A reset state scans from the input's first byte; a state that a call
// left incomplete resumes at `examined`, provided the input is the same bytes
// with more appended and the payload output still holds what was written.
struct Hdlc_decoder_state
{
    bool escape_pending = false;
    std::uint16_t fcs = 0xFFFF;
    std::int32_t opening = -1;
    std::int32_t closing = -1;
    std::int32_t examined = 0;
    // Values written to the payload output (the two check bytes included).
    std::int32_t payload = 0;
    // Unescaped values since the opening flag: address, control, then payload.
    std::int32_t values = 0;

    void reset() noexcept { *this = Hdlc_decoder_state(); }
};

// The longest frame of a payload: every payload byte escaped, escaped address
// and check bytes, two flags and the control byte.
constexpr std::size_t hdlc_max_frame_size(std::size_t payload_length) noexcept
{
    return 2 * payload_length + 9;
}

// Writes one frame: flag, address, control, (data frames only) the payload,
// the complemented check low byte first, flag; bytes 0x7E and 0x7D between
// the flags are sent as 0x7D and the byte XOR 0x20. Returns 0 and the frame's
// length, or hdlc_invalid_argument for a missing control, output or length,
// or a missing payload of non-zero length. The output must hold the payload
// length plus the payload's 0x7E and 0x7D bytes plus 9.
int hdlc_encode_frame(const Hdlc_control* control, const char* payload, std::uint32_t payload_length,
                      char* output, std::uint32_t* output_length) noexcept;

// Scans the input for one frame, resuming where the state stands:
// - a flag before any address opens the frame (of a run of flags the last
//   one opens it); bytes before the opening flag are noise;
// - the next flag closes it; the closing flag is not consumed, so it may
//   open the next frame.
// Returns hdlc_invalid_argument for a missing pointer or an input of 2^31
// bytes or more; hdlc_incomplete (payload length 0) while no frame is closed;
// hdlc_bad_frame for fewer than four values between the flags or a wrong
// check (payload length = the closing index); else the closing flag's index,
// with the payload length and the frame's address, kind and sequence in the
// received control. The payload output must have room for as many bytes as
// the input has.
int hdlc_decode_frame(Hdlc_decoder_state* state, Hdlc_control* received, const char* input,
                      std::uint32_t input_length, char* payload, std::int32_t* payload_length) noexcept;

// One serial link's framing. send and receive use separate state, so one
// thread may send while another receives; neither is reentrant.
class Hdlc_transcoder
{
  public:
    enum Error
    {
        Decode_error = 0,
        Encode_error = 1,
    };

    using encoded_signal = boost::signals2::signal<void(const char* frame, std::uint64_t length),
                                                   keldo::detail::Catching_combiner<void>>;
    using decoded_signal =
        boost::signals2::signal<void(std::uint8_t address, const char* payload, std::uint64_t length),
                                keldo::detail::Catching_combiner<void>>;
    using error_signal = boost::signals2::signal<void(Error), keldo::detail::Catching_combiner<void>>;

    // An unfinished frame that grows beyond this is dropped with a decode
    // error, and decoding waits for the next flag.
    static constexpr std::size_t default_receive_limit = 4u * 1024u * 1024u;
    // Bytes of an unescaped frame besides its payload.
    static constexpr std::uint8_t overhead = 6;

    explicit Hdlc_transcoder(std::size_t receive_limit = default_receive_limit);

    // Encodes one data frame (sequence 0, so control 0x10) and raises
    // encoded with it, or error with Encode_error. A payload of 2^32 bytes or
    // more throws keldo::Bad_cast_to.
    void send(std::uint8_t address, const char* data, std::size_t length);
    // Builds the frame in the frame buffer; false when the codec refused it.
    bool encode(const char* begin, const char* end, std::uint8_t address);
    // The last frame that encode built.
    const std::vector<char>& frame() const { return frame_; }

    // Takes received bytes in chunks of any size: raises decoded once for
    // every good frame, whatever its kind, and error with Decode_error for a
    // bad one, which is dropped up to its closing flag; decoding goes on
    // with the bytes after it. Bytes of an unfinished frame wait for the
    // next call and are not scanned again.
    void receive(const char* data, std::size_t length);

    // Address, kind and sequence of the frame that decoded was raised for.
    const Hdlc_control& received_control() const { return received_; }
    // Bytes kept for an unfinished frame.
    std::size_t buffered() const { return receive_.size() - begin_; }
    // Received bytes the decoder has examined since construction: each
    // received byte once (a closing flag is examined as the next opening).
    std::uint64_t scanned_bytes() const { return scanned_; }

    encoded_signal& encoded() { return encoded_; }
    decoded_signal& decoded() { return decoded_; }
    error_signal& error() { return error_; }

  private:
    void drop_received();

    // Sending.
    Hdlc_control send_control_;
    std::vector<char> frame_;
    std::uint32_t frame_length_ = 0;

    // Receiving: the window of the receive buffer from begin_ is what the
    // decoder state refers to.
    std::size_t receive_limit_;
    Hdlc_decoder_state state_;
    Hdlc_control received_;
    std::vector<char> receive_;
    std::size_t begin_ = 0;
    std::vector<char> payload_;
    std::int32_t payload_length_ = 0;
    std::uint64_t scanned_ = 0;

    encoded_signal encoded_;
    decoded_signal decoded_;
    error_signal error_;
};

} // namespace keldo::ptc::kld
