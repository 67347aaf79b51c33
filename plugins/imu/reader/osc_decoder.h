// The receive side of OSC 1.0 over SLIP as an NGIMU sends it: a SLIP frame
// decoder and the decoding of OSC packets, bundles and messages, all within
// fixed-size records so that nothing is allocated per byte or per frame.
// Errors are numbered codes with fixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace keldo::cmp::plg::imu::reader
{

constexpr std::size_t OSC_SLIP_DECODER_BUFFER_SIZE = 1472;
constexpr std::size_t MAX_OSC_PACKET_SIZE = 1472;
constexpr std::size_t MAX_OSC_MESSAGE_SIZE = 1472;
constexpr std::size_t MAX_OSC_BUNDLE_SIZE = 1472;
constexpr std::size_t MAX_OSC_ADDRESS_PATTERN_LENGTH = 64;
constexpr std::size_t MAX_OSC_TYPE_TAG_STRING_LENGTH = 17;
constexpr std::size_t MAX_ARGUMENTS_SIZE =
    MAX_OSC_MESSAGE_SIZE - (MAX_OSC_ADDRESS_PATTERN_LENGTH + 1) - (MAX_OSC_TYPE_TAG_STRING_LENGTH + 1);

// 0 is success; the others are listed with osc_error_text.
using Osc_error = int;
// "No error." and the other fixed texts; "Unknown error." for other codes.
const char* osc_error_text(Osc_error code);

// The 64-bit time tag of a bundle; messages outside a bundle have none.
using Osc_time_tag = std::uint64_t;

struct Osc_message
{
    char address_pattern[MAX_OSC_ADDRESS_PATTERN_LENGTH + 1] = {};
    char type_tag_string[MAX_OSC_TYPE_TAG_STRING_LENGTH + 1] = {};
    std::uint8_t arguments[MAX_ARGUMENTS_SIZE];
    std::size_t address_pattern_length = 0;
    // The comma included.
    std::size_t type_tag_string_length = 0;
    std::size_t arguments_size = 0;
    std::size_t next_tag = 1;
    std::size_t next_argument = 0;

    // The next argument as a float ('i', 'f', 'h', 'd', 't', 'c' and the
    // byte-less 'T', 'F', 'N', 'I'); on success the read moves to the next.
    Osc_error argument_as_float(float& value);
};

using Osc_message_callback = void (*)(void* context, const std::optional<Osc_time_tag>& time_tag,
                                      Osc_message& message);

struct Osc_packet
{
    std::uint8_t contents[MAX_OSC_PACKET_SIZE];
    std::size_t size = 0;
    Osc_message_callback callback = nullptr;
    void* callback_context = nullptr;

    void init()
    {
        size = 0;
        callback = nullptr;
        callback_context = nullptr;
    }
};

struct Osc_bundle_element
{
    std::int32_t size = 0;
    const std::uint8_t* contents = nullptr;
};

struct Osc_bundle
{
    std::uint8_t header[8] = {};
    Osc_time_tag time_tag = 0;
    std::uint8_t contents[MAX_OSC_BUNDLE_SIZE - 16];
    std::size_t contents_size = 0;
    std::size_t next_element_offset = 0;

    bool has_element() const { return next_element_offset + 4 < contents_size; }
    Osc_error next_element(Osc_bundle_element& element);
};

Osc_error osc_message_from_bytes(const std::uint8_t* data, std::size_t size, Osc_message& message);
Osc_error osc_bundle_from_bytes(const std::uint8_t* data, std::size_t size, Osc_bundle& bundle);
// A message or a bundle (walked element by element, recursively); the first
// error ends the walk.
Osc_error process_osc_contents(const std::optional<Osc_time_tag>& time_tag, const std::uint8_t* data,
                               std::size_t size, Osc_message_callback callback, void* context);
Osc_error process_osc_packet(const Osc_packet& packet);

// The OSC 1.0 pattern of a message against a literal address.
bool osc_address_match(const char* pattern, const char* address);

using Osc_packet_callback = void (*)(void* context, Osc_packet& packet);

class Slip_decoder
{
  public:
    static constexpr std::uint8_t end = 0xC0;
    static constexpr std::uint8_t esc = 0xDB;
    static constexpr std::uint8_t esc_end = 0xDC;
    static constexpr std::uint8_t esc_esc = 0xDD;

    // Idle, without packet callback.
    void init();
    void set_packet_callback(Osc_packet_callback callback, void* context);
    // Decodes the frame at its END byte and hands the packet on; the codes
    // of the SLIP level itself (3, 30, 31, 32) drop the frame.
    Osc_error process_byte(std::uint8_t byte);

  private:
    std::uint8_t buffer_[OSC_SLIP_DECODER_BUFFER_SIZE];
    std::uint32_t write_index_ = 0;
    Osc_packet_callback callback_ = nullptr;
    void* callback_context_ = nullptr;
    Osc_packet packet_;
};

} // namespace keldo::cmp::plg::imu::reader
