/*
 * Checks the framing of payloads in a byte stream in both directions. make_frame puts a 15-byte
 * marker and a 4-byte length before the payload, and Frame_reassembler takes the stream in
 * arbitrary pieces and hands each non-empty payload to a callback. The last test covers the
 * masking of passwords in text meant for the log.
 */
#include "keldo/ext/nice/nice_context.h"
#include "keldo/ext/nice/nice_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using keldo::ext::nice::Frame_reassembler;
using keldo::ext::nice::make_frame;

std::string frame(const std::string& payload)
{
    return make_frame(payload.data(), payload.size());
}

TEST(Nice_frame, a_payload_of_n_bytes_is_sent_as_n_plus_19_with_the_marker_and_its_length_little_endian)
{
    const std::string payload(300, 'p');
    const std::string sent = frame(payload);
    ASSERT_EQ(sent.size(), 319u);
    EXPECT_EQ(sent.substr(0, 15), "KELDO_NICE_DATA");
    // 300 is 0x12c, so the low byte 2c comes first, then 01. The explicit size 4 keeps the two
    // zero bytes, at which a plain C string would end.
    EXPECT_EQ(sent.substr(15, 4), std::string("\x2c\x01\x00\x00", 4));
    EXPECT_EQ(sent.substr(19), payload);
}

// Each case: the stream cut into chunks, and the payloads that come out.
TEST(Nice_frame, reassembly_delivers_every_complete_frame_however_the_stream_is_cut)
{
    const std::string one = frame("first");
    const std::string two = frame("second");
    const std::string empty = frame("");
    std::string oversize = frame("x");
    // Sets the highest length byte, so the length of 1 becomes 0x7f000001.
    oversize[15 + 3] = 0x7f; // announces far more than the bound
    struct Case
    {
        std::string name;
        std::vector<std::string> chunks;
        std::vector<std::string> payloads;
    };
    const std::vector<Case> cases = {
        {"two frames in one chunk", {one + two}, {"first", "second"}},
        {"split inside the marker", {one.substr(0, 7), one.substr(7) + two}, {"first", "second"}},
        {"split inside the length", {one.substr(0, 17), one.substr(17)}, {"first"}},
        {"payload over several chunks", {one.substr(0, 20), one.substr(20, 2), one.substr(22)}, {"first"}},
        {"one byte at a time", {}, {"first", "second"}},
        {"bytes before the marker are dropped", {"garbageKELDO" + one}, {"first"}},
        {"length 0 gives nothing, the next frame comes", {empty + one}, {"first"}},
        {"an oversize length is refused, the next marker found", {oversize.substr(0, 19) + two}, {"second"}},
        {"no marker at all", {std::string(100, 'K')}, {}},
    };
    for (auto c : cases)
    {
        // The case without chunks gets one chunk per byte here, which is why the loop works on a
        // copy of the case.
        if (c.chunks.empty())
            for (const char byte : one + two)
                c.chunks.emplace_back(1, byte);
        Frame_reassembler reassembler;
        std::vector<std::string> out;
        for (const auto& chunk : c.chunks)
            reassembler.feed(chunk.data(), chunk.size(),
                             [&](const char* bytes, std::size_t size) { out.emplace_back(bytes, size); });
        EXPECT_EQ(out, c.payloads) << c.name;
        // A header has 19 bytes, so at most 18 may wait once no payload is pending, even after 100
        // bytes without a marker.
        EXPECT_LE(reassembler.held(), 18u) << c.name;
    }
}

TEST(Nice_frame, log_lines_show_descriptions_without_their_ice_passwords)
{
    EXPECT_EQ(keldo::ext::nice::mask_ice_passwords("v=0\r\na=ice-ufrag:u1\r\na=ice-pwd:s3cr3t\r\nm=text\r\n"
                                                   "a=ice-pwd:other"),
              "v=0\r\na=ice-ufrag:u1\r\na=ice-pwd:********\r\nm=text\r\na=ice-pwd:********");
}

} // namespace
