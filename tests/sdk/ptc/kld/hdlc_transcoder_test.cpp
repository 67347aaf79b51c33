#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using keldo::ptc::kld::Hdlc_transcoder;
using Bytes = std::vector<std::uint8_t>;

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

// Records everything a transcoder emits.
struct Recorder
{
    explicit Recorder(Hdlc_transcoder& t)
    {
        t.write_signal().connect([this](const std::uint8_t* b, std::size_t n)
                                 { writes.emplace_back(b, b + n); });
        t.frame_signal().connect(
            [this](std::uint8_t a, const std::uint8_t* b, std::size_t n)
            {
                addresses.push_back(a);
                frames.emplace_back(b, b + n);
            });
        t.supervisory_signal().connect([this](const Hdlc_transcoder::Frame_control& c)
                                       { supervisory.push_back(c); });
        t.error_signal().connect([this](Hdlc_transcoder::Error e) { errors.push_back(e); });
    }
    std::vector<Bytes> writes;
    std::vector<Bytes> frames;
    std::vector<std::uint8_t> addresses;
    std::vector<Hdlc_transcoder::Frame_control> supervisory;
    std::vector<Hdlc_transcoder::Error> errors;
};

Bytes encoded(const Bytes& payload, std::uint8_t address = 0)
{
    Hdlc_transcoder t;
    Recorder r(t);
    t.encode(address, payload.data(), payload.size());
    return r.writes.at(0);
}

TEST(Hdlc_fcs, matches_the_ppp_check_value)
{
    const Bytes digits = text("123456789");
    EXPECT_EQ(0x906E, keldo::ptc::kld::hdlc_fcs16(0xFFFF, digits.data(), digits.size()) ^ 0xFFFF);
}

struct Encode_case
{
    const char* name;
    std::uint8_t address;
    Hdlc_transcoder::Frame_kind kind;
    std::uint8_t sequence;
    Bytes payload;
    Bytes wire;
};

TEST(Hdlc_transcoder, encodes_frames_exactly)
{
    using K = Hdlc_transcoder::Frame_kind;
    const std::vector<Encode_case> cases = {
        {"empty", 0, K::data, 0, {}, {0x7E, 0x00, 0x10, 0xC6, 0x1F, 0x7E}},
        {"one byte", 0, K::data, 0, text("A"), {0x7E, 0x00, 0x10, 0x41, 0xD0, 0x00, 0x7E}},
        {"flag in payload", 0, K::data, 0, {0x7E}, {0x7E, 0x00, 0x10, 0x7D, 0x5E, 0xA4, 0xC9, 0x7E}},
        {"escape in payload", 0, K::data, 0, {0x7D}, {0x7E, 0x00, 0x10, 0x7D, 0x5D, 0x3F, 0xFB, 0x7E}},
        {"escaped address",
         0x7E,
         K::data,
         0,
         {0x7E, 0x7D, 0x01},
         {0x7E, 0x7D, 0x5E, 0x10, 0x7D, 0x5E, 0x7D, 0x5D, 0x01, 0x6B, 0xB9, 0x7E}},
        {"ack carries no payload", 5, K::ack, 0, text("ignored"), {0x7E, 0x05, 0x01, 0x76, 0x60, 0x7E}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Hdlc_transcoder t;
        t.set_framing({0, c.kind, c.sequence});
        Recorder r(t);
        t.encode(c.address, c.payload.data(), c.payload.size());
        ASSERT_EQ(1u, r.writes.size());
        EXPECT_EQ(c.wire, r.writes[0]);
        EXPECT_LE(r.writes[0].size(), Hdlc_transcoder::max_frame_size(c.payload.size()));
        EXPECT_TRUE(r.errors.empty());
    }
}

TEST(Hdlc_transcoder, control_bytes_round_trip)
{
    using K = Hdlc_transcoder::Frame_kind;
    EXPECT_EQ(0x10, Hdlc_transcoder::control_byte(K::data, 0));
    EXPECT_EQ(0x1E, Hdlc_transcoder::control_byte(K::data, 7));
    EXPECT_EQ(0x61, Hdlc_transcoder::control_byte(K::ack, 3));
    EXPECT_EQ(0xE9, Hdlc_transcoder::control_byte(K::nack, 7));
    for (K kind : {K::data, K::ack, K::nack})
        for (std::uint8_t seq = 0; seq < 8; ++seq)
        {
            const auto c = Hdlc_transcoder::parse_control(9, Hdlc_transcoder::control_byte(kind, seq));
            EXPECT_EQ(9, c.address);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(seq, c.sequence);
        }
}

struct Decode_case
{
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> frames;
    std::size_t errors;
};

TEST(Hdlc_transcoder, decodes_reads_into_frames)
{
    const Bytes a = text("alpha");
    const Bytes b = text("bravo");
    const Bytes fa = encoded(a);
    const Bytes fb = encoded(b);
    Bytes bad_fcs = fa;
    bad_fcs[bad_fcs.size() - 2] ^= 0x01;
    Bytes fa_open(fa.begin(), fa.end() - 1); // without its closing flag
    const Bytes special = {0x7E, 0x7D, 0x00, 0xFF, 0x5E, 0x5D};

    std::vector<Bytes> byte_by_byte;
    for (auto x : fa)
        byte_by_byte.push_back({x});

    const std::vector<Decode_case> cases = {
        {"one frame", {fa}, {a}, 0},
        {"repeated flags around a frame", {concat({{0x7E, 0x7E, 0x7E}, fa, {0x7E}})}, {a}, 0},
        {"split over reads", byte_by_byte, {a}, 0},
        {"split in two", {Bytes(fa.begin(), fa.begin() + 4), Bytes(fa.begin() + 4, fa.end())}, {a}, 0},
        {"two frames in one read", {concat({fa, fb})}, {a, b}, 0},
        {"closing flag opens the next frame", {concat({fa_open, fb})}, {a, b}, 0},
        {"garbage before a frame", {concat({text("noise"), fa})}, {a}, 0},
        // Bytes between two frames read as a frame of their own, which fails its check.
        {"garbage between frames", {concat({fa, text("xy"), fb})}, {a, b}, 1},
        {"bad check then a good frame", {concat({bad_fcs, fb})}, {b}, 1},
        {"bad check in its own read", {bad_fcs, fb}, {b}, 1},
        {"too short", {concat({{0x7E, 0x00, 0x10, 0x7E}, fb})}, {b}, 1},
        {"escaped payload", {encoded(special)}, {special}, 0},
        {"empty payload", {encoded({})}, {{}}, 0},
        {"no closing flag yet", {fa_open}, {}, 0},
        {"escape aborting a frame", {concat({{0x7E, 0x00, 0x10, 0x41, 0x7D}, fb})}, {b}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Hdlc_transcoder t;
        Recorder r(t);
        for (const auto& read : c.reads)
            t.decode(read.data(), read.size());
        EXPECT_EQ(c.frames, r.frames);
        EXPECT_EQ(c.errors, r.errors.size());
        for (auto e : r.errors)
            EXPECT_EQ(Hdlc_transcoder::Error::decode_error, e);
    }
}

TEST(Hdlc_transcoder, passes_the_address_on)
{
    Hdlc_transcoder t;
    Recorder r(t);
    const Bytes f = encoded(text("x"), 0x7D);
    t.decode(f.data(), f.size());
    ASSERT_EQ(1u, r.addresses.size());
    EXPECT_EQ(0x7D, r.addresses[0]);
}

TEST(Hdlc_transcoder, ack_and_nack_are_not_delivered_as_requests)
{
    using K = Hdlc_transcoder::Frame_kind;
    Hdlc_transcoder sender;
    Recorder sent(sender);
    sender.set_framing({0, K::ack, 2});
    sender.encode(3, nullptr, 0);
    sender.set_framing({0, K::nack, 5});
    sender.encode(4, nullptr, 0);
    const Bytes data = encoded(text("req"));

    Hdlc_transcoder t;
    Recorder r(t);
    const Bytes wire = concat({sent.writes.at(0), sent.writes.at(1), data});
    t.decode(wire.data(), wire.size());
    EXPECT_EQ(std::vector<Bytes>{text("req")}, r.frames);
    ASSERT_EQ(2u, r.supervisory.size());
    EXPECT_EQ(K::ack, r.supervisory[0].kind);
    EXPECT_EQ(2, r.supervisory[0].sequence);
    EXPECT_EQ(3, r.supervisory[0].address);
    EXPECT_EQ(K::nack, r.supervisory[1].kind);
    EXPECT_EQ(5, r.supervisory[1].sequence);
    EXPECT_TRUE(r.errors.empty());
}

TEST(Hdlc_transcoder, receive_buffer_is_bounded)
{
    Hdlc_transcoder t(64);
    Recorder r(t);

    const Bytes noise(1000, 0x41);
    t.decode(noise.data(), noise.size());
    EXPECT_EQ(0u, t.buffered()) << "bytes before any flag are not kept";
    EXPECT_TRUE(r.errors.empty());

    const Bytes open_frame = concat({{0x7E, 0x00, 0x10}, noise});
    t.decode(open_frame.data(), open_frame.size());
    EXPECT_EQ(0u, t.buffered());
    EXPECT_EQ(1u, r.errors.size());

    const Bytes f = encoded(text("after"));
    t.decode(f.data(), f.size());
    EXPECT_EQ(std::vector<Bytes>{text("after")}, r.frames);
}

TEST(Hdlc_transcoder, round_trips_every_byte_value)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    Hdlc_transcoder t;
    Recorder r(t);
    std::vector<Bytes> payloads;
    Bytes wire;
    for (std::size_t n : {0u, 1u, 2u, 255u, 256u, 1000u})
    {
        Bytes p(n);
        for (auto& x : p)
            x = static_cast<std::uint8_t>(byte(rng));
        if (n == 256u)
            for (std::size_t i = 0; i < n; ++i)
                p[i] = static_cast<std::uint8_t>(i);
        payloads.push_back(p);
        const Bytes f = encoded(p);
        EXPECT_LE(f.size(), Hdlc_transcoder::max_frame_size(n));
        wire.insert(wire.end(), f.begin(), f.end());
    }
    // Deliver in uneven pieces.
    for (std::size_t i = 0; i < wire.size();)
    {
        const std::size_t n = std::min<std::size_t>(wire.size() - i, 1 + (i % 37));
        t.decode(wire.data() + i, n);
        i += n;
    }
    EXPECT_EQ(payloads, r.frames);
    EXPECT_TRUE(r.errors.empty());
}

} // namespace
