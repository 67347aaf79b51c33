/*
 * Pins the wire bytes of the signalling messages and the refusal of invalid text when parsing.
 */
#include "keldo/ext/nice/pb/ControlMessages.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

namespace rtc = Keldo::RTC::ControlMessages;

TEST(Signalling_schema, an_empty_hangup_is_written_and_an_ice_candidate_carries_only_its_candidate)
{
    rtc::MessageBase message;
    auto& signalling = *message.mutable_request()->mutable_signaling();
    signalling.set_sessionid("s");
    signalling.set_identifier("i");
    signalling.mutable_hangup();
    const std::string bytes = message.SerializeAsString();
    // Inside out: 0a 01 s, 12 01 i and 72 00 (the empty hangup, field 14) make 8 bytes; 92 03 08
    // wraps them as field 50, giving 11, and 0a 0b wraps those as field 1.
    EXPECT_EQ(bytes, std::string("\x0a\x0b\x92\x03\x08\x0a\x01s\x12\x01i\x72\x00", 13));
    rtc::MessageBase parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.request().signaling().SignalingMessage_case(), rtc::SignalingRequestBase::kHangup);

    rtc::ICECandidateRequestMessage candidate;
    candidate.add_candidate("x");
    EXPECT_EQ(candidate.SerializeAsString(), std::string("\x2a\x01x", 3));
}

TEST(Signalling_schema, a_text_that_is_not_utf8_fails_the_whole_parse)
{
    // identifier (field 2) of a SignalingRequestBase holding 0xff.
    const std::string bytes("\x0a\x05\x92\x03\x02\x12\x00", 7);
    // Both inputs have correct lengths and differ only in the identifier, empty or one byte, so
    // only the text can fail the parse.
    std::string broken = std::string("\x0a\x06\x92\x03\x03\x12\x01\xff", 8);
    rtc::MessageBase parsed;
    EXPECT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_FALSE(parsed.ParseFromString(broken));
}

} // namespace
