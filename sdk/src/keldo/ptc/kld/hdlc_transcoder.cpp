/*
 * Frames payloads in HDLC style, with flag bytes, byte stuffing and a 16-bit checksum, and
 * recovers them from a byte stream cut at arbitrary points. Sending encodes into frame_ and passes
 * it to a callback. Receiving appends to receive_ and runs the decoder on the part from begin_
 * onwards, one frame per pass, until no complete frame is left. The decoder's progress lives in
 * state_, whose positions count from begin_, so the two must change together. Results and errors
 * go out through callbacks, except for oversized lengths, which throw.
 */
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include "keldo/exception.h"

#include <algorithm>
#include <array>
#include <limits>

namespace keldo::ptc::kld
{

namespace
{

// Entry b is the checksum remainder of the single byte b, lowest bit first. For b = 0x80, seven
// shifts leave 1 and the eighth gives 0x8408.
constexpr std::array<std::uint16_t, 256> make_fcs_table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
    {
        unsigned v = b;
        for (int i = 0; i < 8; ++i)
            v = (v & 1u) ? (v >> 1) ^ 0x8408u : v >> 1;
        table[b] = static_cast<std::uint16_t>(v);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> fcs_table = make_fcs_table();

inline bool needs_escape(std::uint8_t b) noexcept
{
    return b == hdlc_flag || b == hdlc_escape;
}

} // namespace

// One table step replaces eight bit steps: the low byte of the checksum, combined with the input,
// picks the entry and the high byte moves down.
std::uint16_t hdlc_fcs16(std::uint16_t fcs, std::uint8_t byte) noexcept
{
    return static_cast<std::uint16_t>((fcs >> 8) ^ fcs_table[(fcs ^ byte) & 0xFFu]);
}

// Can be continued over several pieces by passing the previous result in; a count of 0 returns fcs
// unchanged.
std::uint16_t hdlc_fcs16(std::uint16_t fcs, const char* bytes, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        fcs = hdlc_fcs16(fcs, static_cast<std::uint8_t>(bytes[i]));
    return fcs;
}

// Sequence numbers wrap at 8. Number 3 gives 0x16 for Data, 0x61 for Ack and 0x69 for Nack.
std::uint8_t hdlc_control_byte(Hdlc_kind kind, std::uint8_t sequence) noexcept
{
    switch (kind)
    {
    case Hdlc_kind::Data:
        return static_cast<std::uint8_t>(((sequence & 7u) << 1) | 0x10u);
    case Hdlc_kind::Ack:
        return static_cast<std::uint8_t>(((sequence & 7u) << 5) | 0x01u);
    case Hdlc_kind::Nack:
        return static_cast<std::uint8_t>(((sequence & 7u) << 5) | 0x09u);
    }
    return 0x00;
}

Hdlc_control hdlc_parse_control(std::uint8_t address, std::uint8_t control) noexcept
{
    Hdlc_control result;
    result.address = address;
    // Bit 0 separates data from the other kinds and decides where the number sits: 0x16 is Data 3,
    // 0x69 is Nack 3. Bit 4 is not looked at.
    if ((control & 0x01u) == 0)
    {
        result.kind = Hdlc_kind::Data;
        result.sequence = static_cast<std::uint8_t>((control >> 1) & 7u);
    }
    else
    {
        result.kind = (control & 0x0Cu) == 0 ? Hdlc_kind::Ack : Hdlc_kind::Nack;
        result.sequence = static_cast<std::uint8_t>(control >> 5);
    }
    return result;
}

// The output has no length argument: the caller must provide room for up to 2 * payload_length +
// 10 bytes, which is two flags and every other byte escaped. The payload is written for Data
// frames only, and output_length is set only on success.
int hdlc_encode_frame(const Hdlc_control* control, const char* payload, std::uint32_t payload_length,
                      char* output, std::uint32_t* output_length) noexcept
{
    if (!control || !output || !output_length || (!payload && payload_length != 0))
        return hdlc_invalid_argument;
    std::uint32_t n = 0;
    std::uint16_t fcs = 0xFFFF;
    const auto put = [&](std::uint8_t b)
    {
        if (needs_escape(b))
        {
            output[n++] = static_cast<char>(hdlc_escape);
            output[n++] = static_cast<char>(b ^ hdlc_escape_xor);
        }
        else
            output[n++] = static_cast<char>(b);
    };
    const auto put_checked = [&](std::uint8_t b)
    {
        // The checksum covers the value before escaping, as the decoder checks it after
        // unescaping.
        fcs = hdlc_fcs16(fcs, b);
        put(b);
    };

    // Flags bypass put, which would escape them and hide the frame's borders.
    output[n++] = static_cast<char>(hdlc_flag);
    put_checked(control->address);
    // A control byte has bit 5 and bit 6 never both set with bits 1 to 4
    // clear, so it is never 0x7E or 0x7D; put_checked escapes it all the same.
    put_checked(hdlc_control_byte(control->kind, control->sequence));
    if (control->kind == Hdlc_kind::Data)
        for (std::uint32_t i = 0; i < payload_length; ++i)
            put_checked(static_cast<std::uint8_t>(payload[i]));
    // The checksum is sent complemented, low byte first. It goes through put because its bytes can
    // need escaping but must not feed the checksum themselves.
    fcs ^= 0xFFFF;
    put(static_cast<std::uint8_t>(fcs & 0xFFu));
    put(static_cast<std::uint8_t>(fcs >> 8));
    output[n++] = static_cast<char>(hdlc_flag);
    *output_length = n;
    return 0;
}

// Resumable: after hdlc_incomplete, call again with the same input start and more bytes behind it.
// The state, received and payload must be kept between calls, since a frame's first part is
// already in them. Success returns the closing flag's index. The payload needs room for
// input_length bytes, as the checksum is stored there too.
int hdlc_decode_frame(Hdlc_decoder_state* state, Hdlc_control* received, const char* input,
                      std::uint32_t input_length, char* payload, std::int32_t* payload_length) noexcept
{
    if (!state || !received || !input || !payload || !payload_length ||
        input_length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return hdlc_invalid_argument;
    *payload_length = 0;
    const auto length = static_cast<std::int32_t>(input_length);
    Hdlc_decoder_state& s = *state;
    std::uint8_t control_byte = 0;
    for (std::int32_t i = std::max(s.examined, 0); i < length; ++i)
    {
        const auto b = static_cast<std::uint8_t>(input[i]);
        if (s.opening < 0)
        {
            if (b == hdlc_flag)
                s.opening = i;
            continue;
        }
        if (b == hdlc_flag)
        {
            if (s.values == 0)
            {
                // Nothing since the last flag: this one opens the frame.
                s.opening = i;
                s.escape_pending = false;
                continue;
            }
            s.closing = i;
            // The scan stops on the flag, not after it, so the caller can reuse it as the next
            // opening flag.
            s.examined = i;
            // A frame has at least address, control and two checksum bytes. Running the checksum
            // over its own bytes as well must leave a fixed remainder. On failure payload_length
            // carries the flag's index, not a length.
            if (s.values < 4 || s.fcs != hdlc_good_fcs)
            {
                *payload_length = i;
                return hdlc_bad_frame;
            }
            *payload_length = s.payload - 2;
            // The checksum bytes were stored like data, since only the closing flag shows which
            // bytes were last. Five data bytes mean 9 values, 7 stored and a length of 5.
            return i;
        }
        if (b == hdlc_escape)
        {
            s.escape_pending = true;
            continue;
        }
        const std::uint8_t value = s.escape_pending ? static_cast<std::uint8_t>(b ^ hdlc_escape_xor) : b;
        s.escape_pending = false;
        s.fcs = hdlc_fcs16(s.fcs, value);
        if (s.values == 0)
            received->address = value;
        else if (s.values == 1)
        {
            control_byte = value;
            const Hdlc_control parsed = hdlc_parse_control(received->address, control_byte);
            received->kind = parsed.kind;
            received->sequence = parsed.sequence;
        }
        else
            payload[s.payload++] = static_cast<char>(value);
        ++s.values;
    }
    s.examined = length;
    return hdlc_incomplete;
}

Hdlc_transcoder::Hdlc_transcoder(std::size_t receive_limit) : receive_limit_(receive_limit) {}

bool Hdlc_transcoder::encode(const char* begin, const char* end, std::uint8_t address)
{
    const auto length = static_cast<std::size_t>(end - begin);
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    // Each special payload byte takes one more byte. The address and both checksum bytes may also
    // need an escape; the control byte does not.
    const auto special = static_cast<std::size_t>(
        std::count_if(begin, end, [](char c) { return needs_escape(static_cast<std::uint8_t>(c)); }));
    // Sized once for the worst case and cut afterwards; the capacity stays.
    frame_.resize(length + special + overhead + 3);
    send_control_.address = address;
    send_control_.kind = Hdlc_kind::Data;
    const int result = hdlc_encode_frame(&send_control_, length ? begin : nullptr,
                                         static_cast<std::uint32_t>(length), frame_.data(), &frame_length_);
    frame_.resize(result == 0 ? frame_length_ : 0);
    return result == 0;
}

void Hdlc_transcoder::send(std::uint8_t address, const char* data, std::size_t length)
{
    // The callback gets a pointer into frame_, which the next encode overwrites.
    if (encode(data, data + length, address))
        encoded_(frame_.data(), frame_.size());
    else
        error_(Encode_error);
}

void Hdlc_transcoder::drop_received()
{
    // The buffer, begin_ and the state go together, as the state's positions would otherwise point
    // into bytes that are gone.
    receive_.clear();
    begin_ = 0;
    state_.reset();
}

void Hdlc_transcoder::receive(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    receive_.insert(receive_.end(), data, data + length);
    for (;;)
    {
        const std::size_t window = receive_.size() - begin_;
        if (window > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw Bad_cast_to();
        // Room for the whole window; what an unfinished frame wrote stays.
        if (payload_.size() < window)
            payload_.resize(std::max(window, 2 * payload_.size()));
        const std::int32_t from = state_.examined;
        const int result =
            hdlc_decode_frame(&state_, &received_, receive_.data() + begin_,
                              static_cast<std::uint32_t>(window), payload_.data(), &payload_length_);
        // Counted before the state is rebased or reset below, which would falsify the difference.
        scanned_ += static_cast<std::uint64_t>(state_.examined - from);
        if (result == hdlc_incomplete)
        {
            if (state_.opening < 0)
                drop_received(); // noise without a flag
            else if (state_.opening > 0)
            {
                // Noise before the opening flag goes; the scan stays where it was.
                begin_ += static_cast<std::size_t>(state_.opening);
                // With the opening flag at 5 and 12 bytes examined, begin_ moves by 5 and examined
                // becomes 7, the same byte as before.
                state_.examined -= state_.opening;
                state_.opening = 0;
            }
            // Checked only while a frame is unfinished, so a long frame that completes in this
            // call is still delivered. After a drop, the bytes up to the next flag count as noise.
            if (buffered() > receive_limit_)
            {
                drop_received();
                error_(Decode_error);
            }
            // Consumed bytes leave the buffer once they are half of it, so
            // each byte is moved at most once on average.
            if (begin_ > 0 && begin_ >= receive_.size() / 2)
            {
                receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(begin_));
                begin_ = 0;
            }
            return;
        }
        if (result >= 0 || result == hdlc_bad_frame)
        {
            // The closing flag stays: it may open the next frame.
            begin_ += static_cast<std::size_t>(state_.closing);
            // The reset comes after closing is read and before the callbacks run. Closing is above
            // 0 here, so each pass consumes something and the loop ends.
            state_.reset();
            // The payload pointer is good for the callback only; the next frame reuses the buffer.
            if (result >= 0)
                decoded_(received_.address, payload_.data(), static_cast<std::uint64_t>(payload_length_));
            else
                error_(Decode_error);
            continue;
        }
        drop_received();
        error_(Decode_error);
        return;
    }
}

} // namespace keldo::ptc::kld
