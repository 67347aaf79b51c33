/*
 * Checks encode_message and decode_message against each other, against hand-built datagrams and
 * against python3-zeroconf. The round trips start from a Dns_message, encode it, count label text
 * in the bytes to see the compression, then decode and compare fields. The malformed and edge
 * cases skip the encoder and join a 12-byte header to literal record bytes, so offsets in those
 * bytes count from the start of the header. The last two tests run a Python script that either
 * writes a packet for the decoder or prints what it read from the encoder's packet.
 */
#include "keldo/ext/qmdnsengine/dns_message.h"

#include "support/command_output.h"
#include "support/data/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace keldo::ext::qmdnsengine;
using Bytes = std::vector<std::uint8_t>;

// Gives the fields the records here share. The 120 second TTL is a default that a caller may
// replace, as announcement() does for its PTR.
Dns_record record(std::string name, std::uint16_t type)
{
    Dns_record r;
    r.name = std::move(name);
    r.type = type;
    r.ttl = 120;
    return r;
}

// A full service announcement, used by the round trip and by the zeroconf reader test. Both depend
// on its exact strings and on the order of its records, so a change here must be carried into
// their expected values.
Dns_message announcement()
{
    Dns_message m;
    m.response = true;
    Dns_record ptr = record("_zmq._tcp.local.", dns_type_ptr);
    ptr.target = "keldo-system-v2-0123abcd._zmq._tcp.local.";
    ptr.ttl = 4500;
    Dns_record srv = record("keldo-system-v2-0123abcd._zmq._tcp.local.", dns_type_srv);
    srv.flush_cache = true;
    srv.port = 12345;
    srv.target = "box.local.";
    Dns_record txt = record("keldo-system-v2-0123abcd._zmq._tcp.local.", dns_type_txt);
    // The empty hardware_id covers an attribute without a value; it is written as "hardware_id=",
    // with the equals sign kept.
    txt.attributes = {{"urn", "keldo:/service/control"}, {"guid", "0123abcd-ef"}, {"hardware_id", ""}};
    Dns_record a = record("box.local.", dns_type_a);
    a.ipv4 = {127, 0, 0, 1};
    Dns_record aaaa = record("box.local.", dns_type_aaaa);
    aaaa.ipv6[15] = 1;
    Dns_record nsec = record("box.local.", dns_type_nsec);
    // Carried as plain bytes: the round trip expects them back unchanged.
    nsec.raw = {0xc0, 0x0c, 0x00, 0x01, 0x40};
    m.answers = {ptr};
    // Tests reach these by position: 0 is SRV, 1 TXT, 2 A, 3 AAAA and 4 NSEC. New records belong
    // at the end only if the pop_back calls in the zeroconf test are adjusted too.
    m.additionals = {srv, txt, a, aaaa, nsec};
    return m;
}

// Searches the raw bytes as text and steps on by one after a hit, so overlapping matches count as
// well. A label that was replaced by a pointer leaves no text behind and is not counted.
std::size_t count_of(const Bytes& bytes, const std::string& text)
{
    std::size_t n = 0;
    const std::string all(bytes.begin(), bytes.end());
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// The header and a question for "a." of type A: offset 12 holds the name.
Bytes header(std::uint16_t queries, std::uint16_t answers = 0)
{
    // Counts are two bytes, high byte first, and only the low bytes at offsets 5 and 7 are filled,
    // so a count must stay below 256. The flags are zero, which makes this a query even when it
    // carries answers.
    return {0, 0, 0, 0, 0, static_cast<std::uint8_t>(queries), 0, static_cast<std::uint8_t>(answers), 0, 0, 0, 0};
}

// Takes the first part by value and appends to that copy, so a caller's vector such as question
// can be used again.
Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Dns_message_codec, announcement_comes_back_whole_with_names_compressed)
{
    const Dns_message m = announcement();
    const auto bytes = encode_message(m);
    ASSERT_TRUE(bytes);
    // Each label is written once; later names point back at it.
    EXPECT_EQ(count_of(*bytes, "_zmq"), 1u);
    EXPECT_EQ(count_of(*bytes, "local"), 1u);
    // The full name first appears as the PTR's target, so the SRV and TXT names have to point into
    // that record's data.
    EXPECT_EQ(count_of(*bytes, "keldo-system-v2-0123abcd"), 1u);
    EXPECT_EQ(count_of(*bytes, "box"), 1u);

    const auto back = decode_message(bytes->data(), bytes->size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->response);
    ASSERT_EQ(back->answers.size(), 1u);
    EXPECT_EQ(back->answers[0].name, "_zmq._tcp.local.");
    EXPECT_EQ(back->answers[0].target, "keldo-system-v2-0123abcd._zmq._tcp.local.");
    EXPECT_EQ(back->answers[0].ttl, 4500u);
    ASSERT_EQ(back->additionals.size(), 5u);
    const Dns_record& srv = back->additionals[0];
    EXPECT_TRUE(srv.flush_cache);
    EXPECT_EQ(srv.port, 12345);
    EXPECT_EQ(srv.target, "box.local.");
    EXPECT_EQ(back->additionals[1].attributes, m.additionals[1].attributes);
    EXPECT_EQ(back->additionals[2].ipv4, m.additionals[2].ipv4);
    EXPECT_EQ(back->additionals[3].ipv6, m.additionals[3].ipv6);
    EXPECT_EQ(back->additionals[4].raw, m.additionals[4].raw);
}

TEST(Dns_message_codec, question_keeps_type_and_unicast_bit)
{
    Dns_message m;
    m.id = 0x1234;
    // The second name differs in case on purpose. Its "LOCAL" is replaced by a pointer to the
    // "local" of the first name.
    m.queries = {{"_zmq._tcp.local.", dns_type_ptr, true}, {"Box.LOCAL.", dns_type_any, false}};
    const auto bytes = encode_message(m);
    ASSERT_TRUE(bytes);
    // Compression ignores letter case, as DNS does.
    EXPECT_EQ(count_of(*bytes, "LOCAL"), 0u);
    const auto back = decode_message(bytes->data(), bytes->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 0x1234);
    EXPECT_FALSE(back->response);
    ASSERT_EQ(back->queries.size(), 2u);
    EXPECT_TRUE(back->queries[0].unicast_response);
    EXPECT_EQ(back->queries[0].type, dns_type_ptr);
    EXPECT_FALSE(back->queries[1].unicast_response);
    // The name comes back as "Box.local.", with the tail in the case of the name it points to, so
    // a plain string comparison with the input would fail.
    EXPECT_TRUE(same_name(back->queries[1].name, "box.local."));
}

TEST(Dns_message_codec, txt_forms)
{
    struct Case
    {
        Bytes data; // the TXT record's data
        // Expected pairs in wire order. A key without "=" and a key with nothing after it both
        // have an empty value here.
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const Case cases[] = {
        {{0}, {}},                                              // the empty TXT record
        {{3, 'a', '=', 'b'}, {{"a", "b"}}},                     // key and value
        {{4, 'f', 'l', 'a', 'g'}, {{"flag", ""}}},              // key alone
        {{5, 'u', '=', 'x', '=', 'y', 1, 'k'}, {{"u", "x=y"}, {"k", ""}}}, // "=" in a value
    };
    for (const Case& c : cases) {
        Bytes msg = header(0, 1);
        // Name "t.", type 16 (TXT), class 1, TTL 10, then the two-byte data length. Only its low
        // byte is set, so a case may hold at most 255 bytes of data.
        msg = joined(msg, {1, 't', 0, 0, 16, 0, 1, 0, 0, 0, 10, 0, static_cast<std::uint8_t>(c.data.size())});
        msg = joined(msg, c.data);
        const auto back = decode_message(msg.data(), msg.size());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->answers.size(), 1u);
        EXPECT_EQ(back->answers[0].attributes, c.attributes);
    }
}

TEST(Dns_message_codec, names_that_cannot_be_encoded_are_refused)
{
    // One byte over the 63 that a DNS label may have.
    const std::string long_label(64, 'x');
    // Five labels of 60 are each legal, but with their length bytes and the root they take 5 * 61
    // + 1 = 306 bytes, over the limit of 255 for a name.
    std::string long_name;
    for (int i = 0; i < 5; ++i)
        long_name += std::string(60, 'y') + ".";
    for (const std::string& name : {std::string("a..local."), long_label + ".local.", long_name}) {
        Dns_message m;
        m.queries = {{name, dns_type_a, false}};
        EXPECT_FALSE(encode_message(m)) << name;
    }
    Dns_message m;
    Dns_record txt = record("t.local.", dns_type_txt);
    // The key, "=" and value make 302 bytes, more than the single length byte of a TXT string can
    // state.
    txt.attributes = {{std::string(300, 'k'), "v"}};
    m.answers = {txt};
    EXPECT_FALSE(encode_message(m));
}

TEST(Dns_message_codec, malformed_datagrams_are_refused)
{
    // Seven bytes long, so after the 12-byte header the next question starts at offset 19. The
    // two-pointer loop relies on this: offset 19 points to 21 and 21 back to 19.
    const Bytes question = {1, 'a', 0, 0, 1, 0, 1};
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Each datagram is meant to break one rule. The forward pointer leads to a zero byte at offset
    // 20, a valid root name, so only its direction is wrong. The TXT and SRV cases have the bytes
    // they run into present in the datagram, so a check against the datagram's end alone would let
    // them pass; the record's own length has to be the bound.
    const Case cases[] = {
        {"shorter than the header", {0, 0, 0, 0, 0}},
        {"a count beyond the data", header(2)},
        {"a question cut short", joined(header(1), {1, 'a', 0, 0, 1})},
        {"a label past the end", joined(header(1), {9, 'a', 'b'})},
        {"a name without its end", joined(header(1), {1, 'a'})},
        {"a pointer to itself", joined(header(1), {0xc0, 12, 0, 1, 0, 1})},
        {"a pointer forwards", joined(header(1), {0xc0, 20, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"a loop of two pointers", joined(joined(header(2), question), {0xc0, 21, 0xc0, 19, 0, 1, 0, 1})},
        {"a pointer cut in half", joined(header(1), {0xc0})},
        {"a reserved label type", joined(header(1), {0x40, 'a', 0, 0, 1, 0, 1})},
        {"record data past the end", joined(header(0, 1), {1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1, 2})},
        {"an A record of 3 bytes", joined(header(0, 1), {1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 3, 1, 2, 3})},
        {"a TXT string past its record",
         joined(header(0, 1), {1, 'a', 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'x', 'y', 'z', 'w', 'v'})},
        {"an SRV target past its record",
         joined(header(0, 1), {1, 'a', 0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 80, 1, 'b', 0})},
        {"a PTR with bytes after its name",
         joined(header(0, 1), {1, 'a', 0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode_message(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_FALSE(decode_message(nullptr, 0));
}

TEST(Dns_message_codec, names_longer_than_255_bytes_are_refused)
{
    // Builds one question whose name takes labels * 61 + 1 bytes: a length byte and 60 letters per
    // label, then the root.
    const auto name_of_labels = [](int labels) {
        Bytes msg = header(1);
        for (int i = 0; i < labels; ++i) {
            msg.push_back(60);
            msg.insert(msg.end(), 60, 'z');
        }
        msg.insert(msg.end(), {0, 0, 1, 0, 1});
        return msg;
    };
    const Bytes fits = name_of_labels(4); // 245 bytes
    const Bytes too_long = name_of_labels(5); // 306 bytes
    EXPECT_TRUE(decode_message(fits.data(), fits.size()));
    EXPECT_FALSE(decode_message(too_long.data(), too_long.size()));

    // The same limit holds for names put together by pointers: after a
    // first 60-byte name, four more that each add 60 bytes to the one before.
    Bytes chained = header(5);
    // Offset of the name that the next question will point to, 12 at first.
    std::size_t previous = chained.size();
    chained.push_back(60);
    chained.insert(chained.end(), 60, 'x');
    chained.insert(chained.end(), {0, 0, 1, 0, 1});
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = chained.size();
        chained.push_back(60);
        chained.insert(chained.end(), 60, 'y');
        // A pointer is two set bits followed by a 14-bit offset. The offsets used are 12, 78, 145
        // and 212, so the high byte comes out as 0xc0 each time.
        chained.push_back(static_cast<std::uint8_t>(0xc0 | (previous >> 8)));
        chained.push_back(static_cast<std::uint8_t>(previous & 0xff));
        chained.insert(chained.end(), {0, 1, 0, 1});
        // Moving on to the name just written makes the chain grow: the expanded names take 62,
        // 123, 184, 245 and 306 bytes, though no question is longer than 67 bytes in the datagram.
        previous = at;
    }
    EXPECT_FALSE(decode_message(chained.data(), chained.size()));
    // Lowers the question count only. The bytes of the fifth question stay, so this also expects
    // data after the last counted entry to be accepted.
    chained[5] = 4; // without the fifth question the longest name is 245 bytes
    EXPECT_TRUE(decode_message(chained.data(), chained.size()));
}

TEST(Dns_message_codec, backward_pointer_and_root_name_decode)
{
    // "a."; "b" with a pointer to "a."; the root name.
    const Bytes msg = joined(header(3), {1, 'a', 0, 0, 1, 0, 1, 1, 'b', 0xc0, 12, 0, 12, 0x80, 1, 0, 0, 1, 0, 1});
    const auto back = decode_message(msg.data(), msg.size());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->queries.size(), 3u);
    EXPECT_EQ(back->queries[0].name, "a.");
    EXPECT_EQ(back->queries[1].name, "b.a.");
    EXPECT_EQ(back->queries[1].type, dns_type_ptr);
    // The class bytes are 0x80 and 1: the top bit asks for a unicast response and the rest is the
    // class.
    EXPECT_TRUE(back->queries[1].unicast_response);
    EXPECT_EQ(back->queries[2].name, ".");
}

namespace
{

// Returns the script's output with a newline after every line, or an empty string when it printed
// nothing.
std::string zeroconf_packets(const std::string& arguments)
{
    const std::string script = std::string(KELDO_QMDNS_TEST_DIR) + "/zeroconf_packets.py";
    std::string all;
    for (const std::string& line : keldo::test::command_output_lines("/usr/bin/python3 " + script + " " + arguments))
        all += line + "\n";
    return all;
}

Bytes from_hex(const std::string& text)
{
    Bytes bytes;
    // Reads two digits at a time. The i + 1 bound skips an odd last character and copes with empty
    // text, where size() - 1 would wrap around. Text that does not start with a hex digit makes
    // std::stoi throw.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

TEST(Dns_message_codec, reads_what_python_zeroconf_writes)
{
    std::string hex = zeroconf_packets("make");
    ASSERT_FALSE(hex.empty()) << "python3-zeroconf is missing (scripts/install-deps)";
    // Drops the newline that zeroconf_packets added. The assertion above has to come first, as
    // pop_back on an empty string is undefined.
    hex.pop_back();
    const Bytes bytes = from_hex(hex);
    const auto m = decode_message(bytes.data(), bytes.size());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->response);
    ASSERT_EQ(m->answers.size(), 1u);
    EXPECT_EQ(m->answers[0].target, "peer-1._zmq._tcp.local.");
    ASSERT_EQ(m->additionals.size(), 3u);
    EXPECT_EQ(m->additionals[0].port, 5555);
    EXPECT_EQ(m->additionals[0].target, "host.local.");
    EXPECT_TRUE(m->additionals[0].flush_cache);
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"guid", "abc"}, {"hardware_id", "x"}, {"flag", ""}};
    EXPECT_EQ(m->additionals[1].attributes, attributes);
    EXPECT_EQ(m->additionals[2].name, "host.local.");
    EXPECT_EQ(m->additionals[2].ipv4, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
}

TEST(Dns_message_codec, python_zeroconf_reads_what_it_writes)
{
    Dns_message m = announcement();
    m.additionals.pop_back(); // zeroconf keeps NSEC apart; the rest is enough
    // Takes off the AAAA record, which leaves SRV, TXT and A.
    m.additionals.pop_back();
    // A question in a response makes the reader go through the question section before the
    // records, and shows it the unicast bit.
    m.queries = {{"_zmq._tcp.local.", dns_type_ptr, true}};
    const auto bytes = encode_message(m);
    ASSERT_TRUE(bytes);
    // The txt line shows the raw data in hex, where each string starts with its length: 1a is 26,
    // for "urn=" and the 22 characters of its value. The lengths must be changed along with the
    // attributes in announcement().
    EXPECT_EQ(zeroconf_packets("read " + keldo::test::hex_text(std::string(bytes->begin(), bytes->end()))),
              "question _zmq._tcp.local. 12 True\n"
              "ptr _zmq._tcp.local. keldo-system-v2-0123abcd._zmq._tcp.local. 4500\n"
              "srv keldo-system-v2-0123abcd._zmq._tcp.local. box.local. 12345 True\n"
              "txt keldo-system-v2-0123abcd._zmq._tcp.local. "
              "1a75726e3d6b656c646f3a2f736572766963652f636f6e74726f6c"
              "10677569643d30313233616263642d6566"
              "0c68617264776172655f69643d\n"
              "a box.local. 127.0.0.1\n");
}
