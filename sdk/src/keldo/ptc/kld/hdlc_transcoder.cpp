#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <algorithm>
#include <array>
#include <limits>

namespace keldo::ptc::kld
{

namespace
{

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

inline std::uint16_t fcs_step(std::uint16_t fcs, std::uint8_t byte) noexcept
{
    return static_cast<std::uint16_t>((fcs >> 8) ^ fcs_table[(fcs ^ byte) & 0xFFu]);
}

} // namespace

std::uint16_t hdlc_fcs16(std::uint16_t fcs, const std::uint8_t* bytes, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        fcs = fcs_step(fcs, bytes[i]);
    return fcs;
}

Hdlc_transcoder::Hdlc_transcoder(std::size_t receive_limit) : receive_limit_(receive_limit) {}

std::uint8_t Hdlc_transcoder::control_byte(Frame_kind kind, std::uint8_t sequence) noexcept
{
    switch (kind)
    {
    case Frame_kind::ack:
        return static_cast<std::uint8_t>(((sequence & 7u) << 5) | 0x01u);
    case Frame_kind::nack:
        return static_cast<std::uint8_t>(((sequence & 7u) << 5) | 0x09u);
    case Frame_kind::data:
    default:
        return static_cast<std::uint8_t>(((sequence & 7u) << 1) | 0x10u);
    }
}

Hdlc_transcoder::Frame_control Hdlc_transcoder::parse_control(std::uint8_t address,
                                                              std::uint8_t control) noexcept
{
    Frame_control result;
    result.address = address;
    if ((control & 0x01u) == 0)
    {
        result.kind = Frame_kind::data;
        result.sequence = static_cast<std::uint8_t>((control >> 1) & 7u);
    }
    else
    {
        result.kind = (control & 0x0Cu) == 0 ? Frame_kind::ack : Frame_kind::nack;
        result.sequence = static_cast<std::uint8_t>(control >> 5);
    }
    return result;
}

void Hdlc_transcoder::decode(const std::uint8_t* bytes, std::size_t count)
{
    receive_.insert(receive_.end(), bytes, bytes + count);
    while (extract_one())
    {
    }
    if (receive_.size() > receive_limit_)
    {
        // A frame this long is not one we would accept; the next flag starts over.
        receive_.clear();
        error_signal_(Error::decode_error);
    }
}

bool Hdlc_transcoder::extract_one()
{
    const std::size_t size = receive_.size();

    // Opening flag: the last of a run of flags. Bytes before it belong to no frame.
    std::size_t start = 0;
    while (start < size && receive_[start] != flag)
        ++start;
    if (start == size)
    {
        receive_.clear();
        return false;
    }
    while (start + 1 < size && receive_[start + 1] == flag)
        ++start;
    if (start > 0)
        receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(start));

    decoded_.clear();
    bool pending_escape = false;
    std::size_t end = 0;
    for (std::size_t i = 1; i < receive_.size(); ++i)
    {
        const std::uint8_t b = receive_[i];
        if (b == flag)
        {
            end = i;
            break;
        }
        if (b == escape)
        {
            pending_escape = true;
            continue;
        }
        decoded_.push_back(pending_escape ? static_cast<std::uint8_t>(b ^ escape_xor) : b);
        pending_escape = false;
    }
    if (end == 0)
        return false; // wait for the closing flag

    // The closing flag stays in the buffer: it may open the next frame.
    receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(end));

    if (decoded_.size() < 4 || hdlc_fcs16(0xFFFF, decoded_.data(), decoded_.size()) != good_fcs)
    {
        error_signal_(Error::decode_error);
        return true;
    }

    const Frame_control control = parse_control(decoded_[0], decoded_[1]);
    if (control.kind == Frame_kind::data)
        frame_signal_(control.address, decoded_.data() + 2, decoded_.size() - 4);
    else
        supervisory_signal_(control);
    return true;
}

void Hdlc_transcoder::encode(std::uint8_t address, const std::uint8_t* bytes, std::size_t count)
{
    if (count > std::numeric_limits<std::uint32_t>::max())
    {
        error_signal_(Error::encode_error);
        return;
    }
    const bool with_payload = framing_.kind == Frame_kind::data;
    std::size_t special = 0;
    if (with_payload)
        special = static_cast<std::size_t>(
            std::count_if(bytes, bytes + count, [](std::uint8_t b) { return b == flag || b == escape; }));

    output_.clear();
    output_.reserve((with_payload ? count + special : 0) + 9);

    std::uint16_t fcs = 0xFFFF;
    auto put = [this](std::uint8_t b)
    {
        if (b == flag || b == escape)
        {
            output_.push_back(escape);
            output_.push_back(static_cast<std::uint8_t>(b ^ escape_xor));
        }
        else
            output_.push_back(b);
    };
    auto put_checked = [&](std::uint8_t b)
    {
        fcs = fcs_step(fcs, b);
        put(b);
    };

    output_.push_back(flag);
    put_checked(address);
    put_checked(control_byte(framing_.kind, framing_.sequence));
    if (with_payload)
        for (std::size_t i = 0; i < count; ++i)
            put_checked(bytes[i]);
    fcs ^= 0xFFFF;
    put(static_cast<std::uint8_t>(fcs & 0xFFu));
    put(static_cast<std::uint8_t>(fcs >> 8));
    output_.push_back(flag);

    write_signal_(output_.data(), output_.size());
}

} // namespace keldo::ptc::kld
