// The HDLC codec and transcoder: frames compared byte for byte with an
// independent X.25 encoder (tests/support/peers/devices/hdlc_x25.py on crcmod),
// and received byte streams cut, joined, damaged and padded with noise.
#include "keldo/exception.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include "support/command_output.h"
#include "support/peers/pty_pair.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using namespace keldo::ptc::kld;
using keldo::test::hex_bytes;
using Bytes = std::vector<std::uint8_t>;

const std::string reference_script = std::string(KELDO_TEST_DEVICES) + "/hdlc_x25.py";

// Takes the characters alone, without a terminating zero, so a payload has exactly the length of
// its text.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes two lower-case digits for each byte without separators, because the result is both an
// argument for the reference encoder and compared with the lines it prints.
std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes)
    {
        // The high half comes first: 0x7e gives "7", then "e".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Views the bytes as the char pointer that the codec takes. It is valid only while the vector is
// alive and unchanged, and for an empty vector it may be null.
const char* chars(const Bytes& bytes)
{
    return reinterpret_cast<const char*>(bytes.data());
}

// Everything a transcoder raises.
struct Recorder
{
    // Connects to the three signals before any byte is handled. The handlers hold this object's
    // address, so a Recorder must not be copied or moved, and the transcoder must not raise
    // anything after it is gone.
    explicit Recorder(Hdlc_transcoder& t) : transcoder(t)
    {
        t.encoded().connect([this](const char* b, std::uint64_t n) { frames.emplace_back(b, b + n); });
        t.decoded().connect(
            [this](std::uint8_t a, const char* b, std::uint64_t n)
            {
                addresses.push_back(a);
                // Read within the handler, because it belongs to the frame being delivered. One
                // receive() can deliver several frames, and afterwards only the last control would
                // be left.
                controls.push_back(transcoder.received_control());
                payloads.emplace_back(b, b + n);
            });
        t.error().connect([this](Hdlc_transcoder::Error e) { errors.push_back(e); });
    }
    Hdlc_transcoder& transcoder;
    std::vector<Bytes> frames;
    std::vector<Bytes> payloads;
    std::vector<std::uint8_t> addresses;
    std::vector<Hdlc_control> controls;
    std::vector<Hdlc_transcoder::Error> errors;
};

// Uses a new transcoder for each frame, so every frame has sequence number 0 and its control byte
// is 0x10. at() throws if nothing was raised.
Bytes sent(std::uint8_t address, const Bytes& payload)
{
    Hdlc_transcoder t;
    Recorder r(t);
    t.send(address, chars(payload), payload.size());
    return r.frames.at(0);
}

// Builds a frame straight with the codec, which lets a test choose the kind and sequence number
// that send() sets by itself.
Bytes codec_frame(const Hdlc_control& control, const Bytes& payload)
{
    // The buffer has room for the worst case; the codec reports the true length, and the rest is
    // cut off on return.
    std::vector<char> out(hdlc_max_frame_size(payload.size()));
    std::uint32_t length = 0;
    // An empty payload goes in as null with length 0, which the codec accepts. EXPECT_EQ is used
    // since the ASSERT form cannot stand in a function that returns a value.
    EXPECT_EQ(hdlc_encode_frame(&control, payload.empty() ? nullptr : chars(payload),
                                static_cast<std::uint32_t>(payload.size()), out.data(), &length),
              0);
    return Bytes(out.begin(), out.begin() + length);
}

TEST(Hdlc_codec, check_sequence_is_the_x25_crc)
{
    const Bytes digits = text("123456789");
    // 0x906E is the well-known check value of this CRC for the digits 1 to 9, with 0xFFFF as start
    // value and the result inverted at the end.
    EXPECT_EQ(0x906E, hdlc_fcs16(0xFFFF, chars(digits), digits.size()) ^ 0xFFFF);
    // With start value 0 a single byte picks one entry of the CRC table, so this tests the
    // one-byte overload on its own.
    EXPECT_EQ(0x1189, hdlc_fcs16(0x0000, std::uint8_t{1}) ^ hdlc_fcs16(0x0000, std::uint8_t{0}));
}

TEST(Hdlc_codec, refuses_missing_buffers)
{
    Hdlc_control control;
    char out[16];
    std::uint32_t length = 0;
    EXPECT_EQ(hdlc_encode_frame(nullptr, nullptr, 0, out, &length), hdlc_invalid_argument);
    // Null is refused here because the length says there is a byte to read; with length 0 it would
    // be a valid empty payload.
    EXPECT_EQ(hdlc_encode_frame(&control, nullptr, 1, out, &length), hdlc_invalid_argument);
    EXPECT_EQ(hdlc_encode_frame(&control, nullptr, 0, nullptr, &length), hdlc_invalid_argument);
    Hdlc_decoder_state state;
    std::int32_t payload_length = 0;
    // The frame pointer is checked even though the length is 0, so a null frame is an invalid
    // argument and not an empty read.
    EXPECT_EQ(hdlc_decode_frame(&state, &control, nullptr, 0, out, &payload_length), hdlc_invalid_argument);
    EXPECT_EQ(hdlc_decode_frame(&state, nullptr, out, 0, out, &payload_length), hdlc_invalid_argument);
}

// Each frame as the transcoder sends it, as the reference builds it, and,
// for the documented examples, as written down.
TEST(Hdlc_transcoder, sends_the_frames_of_an_independent_x25_encoder)
{
    struct Case
    {
        std::uint8_t address;
        Bytes payload;
        // Null where no written example exists; the frame is then compared with the reference
        // encoder only.
        const char* documented;
    };
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(11);
    Bytes every_byte(256);
    for (int i = 0; i < 256; ++i)
        every_byte[i] = static_cast<std::uint8_t>(i);
    Bytes noise(300);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    // A flag 7e or an escape 7d inside a frame is sent as 7d followed by the byte with bit 0x20
    // flipped, so 7e becomes 7d 5e. This also holds for the address and the check: for the payload
    // 03 it is a check byte that comes out as 7d 5e.
    const std::vector<Case> cases = {
        {2, text("abc"), "7e 02 10 61 62 63 b7 42 7e"},
        {0, {}, "7e 00 10 c6 1f 7e"},
        {3, {0x7E, 0x7D}, "7e 03 10 7d 5e 7d 5d 30 9e 7e"},
        {2, {0x03}, "7e 02 10 03 7d 5e d4 7e"},
        {0x7E, text("x"), nullptr},
        {0x7D, every_byte, nullptr},
        {6, noise, nullptr},
    };
    // All cases go to one run of the reference encoder as address:payload, for example 2:616263,
    // and an empty payload leaves nothing after the colon.
    std::string command = std::string(KELDO_TEST_PYTHON) + " " + reference_script;
    for (const auto& c : cases)
        command += " " + std::to_string(c.address) + ":" + hex(c.payload);
    const auto reference = keldo::test::command_output_lines(command);
    // One line must come back for each case, in the same order; the loop below indexes both lists
    // together.
    ASSERT_EQ(reference.size(), cases.size()) << command;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        const Bytes frame = sent(c.address, c.payload);
        EXPECT_EQ(hex(frame), reference[i]);
        if (c.documented)
        {
            EXPECT_EQ(frame, hex_bytes(c.documented));
        }
        EXPECT_LE(frame.size(), hdlc_max_frame_size(c.payload.size()));
        // An escaped address takes two bytes on the wire, as in 7e 7d 5e 10, which moves the
        // control byte from index 2 to index 3.
        const bool escaped_address = c.address == 0x7E || c.address == 0x7D;
        EXPECT_EQ(frame[escaped_address ? 3 : 2], 0x10) << "data frame, sequence 0";
    }
}

// Data puts the sequence number one bit up and adds 0x10, so 7 gives 0x0E + 0x10 = 0x1E. Ack and
// Nack put it in the top three bits and add 0x01 or 0x09: 3 gives 0x61, 7 gives 0xE9. Three bits
// limit it to 0 to 7.
TEST(Hdlc_codec, control_bytes_of_each_kind)
{
    EXPECT_EQ(0x10, hdlc_control_byte(Hdlc_kind::Data, 0));
    EXPECT_EQ(0x1E, hdlc_control_byte(Hdlc_kind::Data, 7));
    EXPECT_EQ(0x61, hdlc_control_byte(Hdlc_kind::Ack, 3));
    EXPECT_EQ(0xE9, hdlc_control_byte(Hdlc_kind::Nack, 7));
    // A kind outside the enumeration gives 0 instead of a byte that could pass for one of the
    // known kinds.
    EXPECT_EQ(0x00, hdlc_control_byte(static_cast<Hdlc_kind>(9), 1));
    for (Hdlc_kind kind : {Hdlc_kind::Data, Hdlc_kind::Ack, Hdlc_kind::Nack})
        for (std::uint8_t seq = 0; seq < 8; ++seq)
        {
            const auto c = hdlc_parse_control(9, hdlc_control_byte(kind, seq));
            EXPECT_EQ(9, c.address);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(seq, c.sequence);
        }
    // An acknowledgement carries no payload, whatever it is given.
    EXPECT_EQ(codec_frame({5, Hdlc_kind::Ack, 0}, text("ignored")), hex_bytes("7e 05 01 76 60 7e"));
}

// Feeds the same frames in different cuts and surroundings. What is delivered must depend on the
// bytes alone, never on where one read ends and the next begins.
TEST(Hdlc_transcoder, receives_frames_however_the_bytes_arrive)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> payloads;
        std::size_t errors;
    };
    const Bytes a = text("alpha");
    const Bytes b = text("bravo");
    const Bytes fa = sent(2, a);
    const Bytes fb = sent(2, b);
    Bytes bad = fa;
    // Index 4 is the "l" of alpha, after flag, address, control and "a". The change makes neither
    // a flag nor an escape, so the frame keeps its shape and only the check fails.
    bad[4] ^= 0x01; // one payload byte changed
    // Without its closing flag, so that the opening flag of the next frame has to serve for both.
    const Bytes fa_open(fa.begin(), fa.end() - 1);
    const Bytes special = {0x7E, 0x7D, 0x00, 0xFF, 0x5E, 0x5D};
    std::vector<Bytes> byte_by_byte;
    for (auto x : fa)
        byte_by_byte.push_back({x});
    // Takes the bytes from the first index up to, but not including, the second.
    const auto piece = [&](std::size_t from, std::size_t to)
    { return Bytes(fa.begin() + from, fa.begin() + to); };

    // The same noise counts differently by place. Before the first flag it is skipped silently;
    // after a frame it is one error, because the closing flag has already opened a new frame.
    // Repeated flags enclose nothing and are no error.
    const std::vector<Case> cases = {
        {"one frame", {fa}, {a}, 0},
        {"byte by byte", byte_by_byte, {a}, 0},
        {"split 2, 2 and the rest", {piece(0, 2), piece(2, 4), piece(4, fa.size())}, {a}, 0},
        {"noise before the opening flag", {concat({hex_bytes("00 ff"), fa})}, {a}, 0},
        {"noise in a read of its own", {text("noise"), fa}, {a}, 0},
        {"repeated flags", {concat({hex_bytes("7e 7e 7e"), fa, hex_bytes("7e 7e")})}, {a}, 0},
        {"back to back, each with its flags", {concat({fa, fb})}, {a, b}, 0},
        {"one flag shared by two frames", {concat({fa_open, fb})}, {a, b}, 0},
        {"bad frame, then a good one in the same read", {concat({bad, fb})}, {b}, 1},
        {"bad frame sharing its closing flag", {concat({Bytes(bad.begin(), bad.end() - 1), fb})}, {b}, 1},
        {"too short", {concat({hex_bytes("7e 00 10 41 7e"), fb})}, {b}, 1},
        {"noise between frames", {concat({fa, text("xy"), fb})}, {a, b}, 1},
        {"escapes in the payload", {sent(3, special)}, {special}, 0},
        {"empty payload", {sent(0, {})}, {{}}, 0},
        {"no closing flag yet", {fa_open}, {}, 0},
        {"an escape before the closing flag", {concat({hex_bytes("7e 00 10 41 7d"), fb})}, {b}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new transcoder for each case, so bytes left waiting by one case cannot reach the next.
        Hdlc_transcoder t;
        Recorder r(t);
        for (const auto& read : c.reads)
            t.receive(chars(read), read.size());
        EXPECT_EQ(r.payloads, c.payloads);
        EXPECT_EQ(r.errors.size(), c.errors);
        for (auto e : r.errors)
            EXPECT_EQ(e, Hdlc_transcoder::Decode_error);
    }
}

TEST(Hdlc_transcoder, hands_on_the_address_and_every_kind_of_frame)
{
    Hdlc_transcoder t;
    Recorder r(t);
    // An escaped address, an acknowledgement and a reject (with the bytes
    // between control and check as payload), then a data frame with N(S) 5.
    const auto wire =
        concat({hex_bytes("7e 7d 5e 10 78 51 3c 7e"), codec_frame({3, Hdlc_kind::Ack, 2}, {}),
                codec_frame({4, Hdlc_kind::Nack, 5}, {}), codec_frame({1, Hdlc_kind::Data, 5}, text("req"))});
    // All four frames arrive in one read, so the address, control and payload of each must be
    // handed on before the next is decoded.
    t.receive(chars(wire), wire.size());
    ASSERT_EQ(r.controls.size(), 4u);
    EXPECT_EQ(r.addresses, (std::vector<std::uint8_t>{0x7E, 3, 4, 1}));
    // Ack and Nack are delivered like data, only with an empty payload, so a receiver has to look
    // at the control to tell them from an empty data frame.
    EXPECT_EQ(r.payloads, (std::vector<Bytes>{text("x"), {}, {}, text("req")}));
    EXPECT_EQ(r.controls[1].kind, Hdlc_kind::Ack);
    EXPECT_EQ(r.controls[1].sequence, 2);
    EXPECT_EQ(r.controls[2].kind, Hdlc_kind::Nack);
    EXPECT_EQ(r.controls[2].sequence, 5);
    EXPECT_EQ(r.controls[3].kind, Hdlc_kind::Data);
    EXPECT_EQ(r.controls[3].sequence, 5);
    EXPECT_TRUE(r.errors.empty());
}

// An unfinished frame that arrives in small reads is scanned once, not once
// per read from its start.
TEST(Hdlc_transcoder, an_unfinished_frame_is_scanned_once)
{
    Hdlc_transcoder t;
    Recorder r(t);
    // 0x41 is neither flag nor escape, so the frame stays open however much of it arrives.
    const Bytes filler(255, 0x41);
    t.receive("\x7e", 1);
    std::uint64_t fed = 1;
    for (int i = 0; i < 400; ++i)
    {
        t.receive(chars(filler), filler.size());
        fed += filler.size();
    }
    // 1 + 400 × 255 = 102001 bytes. Starting over at each read would scan about 20 million.
    EXPECT_EQ(t.scanned_bytes(), fed);
    EXPECT_EQ(t.buffered(), fed);
    // Its end arrives: one bad frame (no valid check); no byte is scanned twice.
    t.receive("\x7e", 1);
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(t.buffered(), 1u) << "the closing flag waits as the next opening flag";
    const Bytes f = sent(2, text("after"));
    t.receive(chars(f), f.size());
    // The waiting flag and the opening flag of this frame enclose nothing, so the frame after the
    // bad one is received whole.
    EXPECT_EQ(r.payloads, std::vector<Bytes>{text("after")});
    EXPECT_EQ(t.scanned_bytes(), fed + 1 + f.size());
}

TEST(Hdlc_transcoder, receive_buffer_is_bounded)
{
    // A small limit of 64 bytes, so that 1000 bytes without a flag are far too many.
    Hdlc_transcoder t(64);
    Recorder r(t);

    const Bytes noise(1000, 0x41);
    t.receive(chars(noise), noise.size());
    EXPECT_EQ(t.buffered(), 0u) << "bytes before any flag are not kept";
    EXPECT_TRUE(r.errors.empty());

    // The length is given because the text contains a zero byte.
    t.receive("\x7e\x00\x10", 3);
    t.receive(chars(noise), noise.size());
    EXPECT_EQ(t.buffered(), 0u);
    // Passing the limit drops the whole frame and raises one error, not one for each byte or read
    // that is too much.
    EXPECT_EQ(r.errors.size(), 1u);
    // The rest of the overlong frame is noise until its closing flag, which
    // opens the next frame.
    t.receive(chars(noise), 10);
    const Bytes f = sent(5, text("after"));
    // The first flag ends the noise of the overlong frame; the flag of the new frame follows right
    // after it.
    const Bytes rest = concat({hex_bytes("7e"), f});
    t.receive(chars(rest), rest.size());
    EXPECT_EQ(r.payloads, std::vector<Bytes>{text("after")});
    EXPECT_EQ(r.errors.size(), 1u);
}

// Joins frames of many sizes into one stream and cuts it without regard to their borders. The
// sizes lie around one byte's range and beyond 65535, where a length kept in too few bits would
// show.
TEST(Hdlc_transcoder, round_trips_payloads_delivered_in_uneven_pieces)
{
    std::mt19937 rng(7);
    Hdlc_transcoder t;
    Recorder r(t);
    std::vector<Bytes> payloads;
    Bytes wire;
    for (std::size_t n : {0u, 1u, 2u, 255u, 256u, 1000u, 70000u})
    {
        Bytes p(n);
        for (auto& x : p)
            x = static_cast<std::uint8_t>(rng());
        payloads.push_back(p);
        // The address is the size cut to one byte, so 256 gives 0 and 1000 gives 232.
        const Bytes f = sent(static_cast<std::uint8_t>(n), p);
        wire.insert(wire.end(), f.begin(), f.end());
    }
    for (std::size_t i = 0; i < wire.size();)
    {
        // Pieces of 1 to 37 bytes, chosen by the position: 1 at 0, 2 at 1, 4 at 3. The minimum
        // keeps the last one inside the stream.
        const std::size_t n = std::min<std::size_t>(wire.size() - i, 1 + (i % 37));
        t.receive(chars(wire) + i, n);
        i += n;
    }
    EXPECT_EQ(r.payloads, payloads);
    EXPECT_TRUE(r.errors.empty());
    // The last closing flag stays behind, since it may open another frame.
    EXPECT_EQ(t.buffered(), 1u);
}

// encode() takes the begin and end of the payload, then the address, and leaves the result in
// frame(). Unlike send(), it does not raise the encoded signal, so the recorder stays empty.
TEST(Hdlc_transcoder, encode_builds_the_frame_without_raising_it)
{
    Hdlc_transcoder t;
    Recorder r(t);
    const Bytes p = text("abc");
    EXPECT_TRUE(t.encode(chars(p), chars(p) + p.size(), 2));
    EXPECT_EQ(Bytes(t.frame().begin(), t.frame().end()), hex_bytes("7e 02 10 61 62 63 b7 42 7e"));
    EXPECT_TRUE(r.frames.empty());
}

} // namespace
