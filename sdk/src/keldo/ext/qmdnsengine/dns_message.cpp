/*
 * Turns DNS messages into wire bytes and back. encode_message() fills a Writer, which shortens
 * repeated names to pointers and remembers any failure in one flag that is checked at the end.
 * decode_message() runs a Reader over the caller's buffer and gives up at the first entry that
 * does not fit. Both go through the header, the queries and the three record sections in the same
 * order, and both return nothing rather than a partial message.
 */
#include "keldo/ext/qmdnsengine/dns_message.h"

#include <algorithm>
#include <map>

namespace keldo::ext::qmdnsengine
{

namespace
{

// Counts the length byte of each label and the closing zero, not just the text.
constexpr std::size_t max_name_length = 255;
// A length byte has six bits for the length; the upper two mark a pointer.
constexpr std::size_t max_label_length = 63;
// The id, the flags and four counts, two bytes each.
constexpr std::size_t header_length = 12;
// Offsets that a compression pointer can reach (14 bits).
constexpr std::size_t max_pointer_offset = 0x3fff;

// "a.local." and "a.local" both give {"a", "local"}; "" and "." give no labels, the root name.
// "a..b" gives an empty middle label, which Writer::name() rejects.
std::vector<std::string> split_labels(const std::string& name)
{
    std::vector<std::string> labels;
    std::string text = name;
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text.empty())
        return labels;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = text.find('.', begin);
        labels.push_back(text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    return labels;
}

// Folds ASCII letters only and ignores the locale, so the bytes of UTF-8 text stay as they are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string text)
{
    for (char& c : text)
        c = lower(c);
    return text;
}

// Appends to one buffer that starts with the message header, so that an index into bytes is also
// the offset a pointer needs. Once good is false it stays so and the bytes are of no use; callers
// may go on writing and check it once at the end.
class Writer
{
public:
    std::vector<std::uint8_t> bytes;
    bool good = true;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        // Network order, the high byte first.
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v & 0xffff));
    }
    void put(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

    // Writes labels until the rest of the name is already in the message, then a pointer to it.
    // With "_tcp.local" written at offset 12, a later "_http._tcp.local" becomes the label "_http"
    // and the pointer 0xc00c.
    void name(const std::string& text)
    {
        const std::vector<std::string> labels = split_labels(text);
        // Starts at 1 for the closing zero. The whole name is checked before any of it is written.
        std::size_t wire_length = 1;
        for (const std::string& label : labels) {
            if (label.empty() || label.size() > max_label_length) {
                good = false;
                return;
            }
            wire_length += label.size() + 1;
        }
        if (wire_length > max_name_length) {
            good = false;
            return;
        }
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::string suffix;
            for (std::size_t j = i; j < labels.size(); ++j)
                suffix += labels[j] + ".";
            // Names match regardless of case, so "Local." can point to an earlier "local.".
            suffix = lower_text(suffix);
            const auto known = suffixes_.find(suffix);
            if (known != suffixes_.end()) {
                u16(static_cast<std::uint16_t>(0xc000 | known->second));
                // A pointer ends the name; no zero byte follows it.
                return;
            }
            // A later offset would spill into the two marker bits, so such a suffix is written out
            // again each time.
            if (bytes.size() <= max_pointer_offset)
                suffixes_.emplace(suffix, bytes.size());
            u8(static_cast<std::uint8_t>(labels[i].size()));
            put(labels[i]);
        }
        u8(0);
    }

    void record(const Dns_record& r)
    {
        name(r.name);
        u16(r.type);
        // Class 1 is IN; mDNS uses the top bit of the class to ask for a cache flush.
        u16(static_cast<std::uint16_t>((r.flush_cache ? 0x8000 : 0) | 1));
        u32(r.ttl);
        const std::size_t length_at = bytes.size();
        // Holds the place of the data length, which is unknown until the data is written because
        // names in it may shrink to pointers.
        u16(0);
        switch (r.type) {
        case dns_type_a:
            bytes.insert(bytes.end(), r.ipv4.begin(), r.ipv4.end());
            break;
        case dns_type_aaaa:
            bytes.insert(bytes.end(), r.ipv6.begin(), r.ipv6.end());
            break;
        case dns_type_ptr:
            name(r.target);
            break;
        case dns_type_srv:
            u16(r.priority);
            u16(r.weight);
            u16(r.port);
            name(r.target);
            break;
        case dns_type_txt:
            if (r.attributes.empty())
                u8(0); // a TXT record holds at least one string
            for (const auto& [key, value] : r.attributes) {
                // "key=" even for an empty value: a key alone would be a flag
                // (RFC 6763, 6.4), which peers read as having no value at all.
                const std::string entry = key + "=" + value;
                // The length of an entry, key and "=" included, has to fit its single length byte.
                if (entry.size() > 255) {
                    good = false;
                    return;
                }
                u8(static_cast<std::uint8_t>(entry.size()));
                put(entry);
            }
            break;
        default:
            bytes.insert(bytes.end(), r.raw.begin(), r.raw.end());
            break;
        }
        // The 2 is the length field itself. A PTR target that becomes a single pointer gives a
        // length of 2.
        const std::size_t length = bytes.size() - length_at - 2;
        if (length > 0xffff) {
            good = false;
            return;
        }
        bytes[length_at] = static_cast<std::uint8_t>(length >> 8);
        bytes[length_at + 1] = static_cast<std::uint8_t>(length & 0xff);
    }

private:
    // Lower-case name endings, each with its closing dot, and the offset where they were first
    // written.
    std::map<std::string, std::size_t> suffixes_;
};

// Reads from a buffer it does not own. pos never passes size_, which keeps the unsigned size_ -
// pos from wrapping; each read checks the remaining bytes before it advances.
class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t pos = 0;

    bool u8(std::uint8_t& v)
    {
        if (size_ - pos < 1)
            return false;
        v = data_[pos++];
        return true;
    }
    bool u16(std::uint16_t& v)
    {
        if (size_ - pos < 2)
            return false;
        v = static_cast<std::uint16_t>((data_[pos] << 8) | data_[pos + 1]);
        pos += 2;
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        std::uint16_t high = 0;
        std::uint16_t low = 0;
        if (!u16(high) || !u16(low))
            return false;
        v = (static_cast<std::uint32_t>(high) << 16) | low;
        return true;
    }

    // Reads the name at pos (advancing pos past its form at that place).
    // Every pointer must point before the label that holds it, so that the
    // walk strictly moves backwards and ends.
    bool name(std::string& out)
    {
        out.clear();
        // at follows the pointers, while pos is set just once: after the closing zero or after the
        // first pointer, where the next field begins.
        std::size_t at = pos;
        bool jumped = false;
        std::size_t wire_length = 1;
        for (;;) {
            if (at >= size_)
                return false;
            const std::uint8_t length = data_[at];
            if (length == 0) {
                if (!jumped)
                    pos = at + 1;
                break;
            }
            if ((length & 0xc0) == 0xc0) {
                if (size_ - at < 2)
                    return false;
                // The low six bits and the next byte form the offset: c0 0c leads to 12.
                const std::size_t target = (static_cast<std::size_t>(length & 0x3f) << 8) | data_[at + 1];
                if (target >= at)
                    return false;
                if (!jumped)
                    pos = at + 2;
                jumped = true;
                at = target;
                continue;
            }
            if ((length & 0xc0) != 0)
                return false; // reserved label types
            if (size_ - at - 1 < length)
                return false;
            wire_length += length + 1u;
            // Also bounds repeated labels. A one-letter label at 12 followed by a pointer at 14
            // back to 12 adds 2 per round and fails at the 128th label.
            if (wire_length > max_name_length)
                return false;
            out.append(reinterpret_cast<const char*>(data_ + at + 1), length);
            out.push_back('.');
            at += 1u + length;
        }
        // Names come out with a closing dot, and the root as the dot alone.
        if (out.empty())
            out = ".";
        return true;
    }

    bool query(Dns_query& q)
    {
        std::uint16_t klass = 0;
        if (!name(q.name) || !u16(q.type) || !u16(klass))
            return false;
        // The top bit of a question's class asks for a unicast reply; the rest of the class is not
        // looked at.
        q.unicast_response = (klass & 0x8000) != 0;
        return true;
    }

    bool record(Dns_record& r)
    {
        std::uint16_t klass = 0;
        std::uint16_t length = 0;
        if (!name(r.name) || !u16(r.type) || !u16(klass) || !u32(r.ttl) || !u16(length))
            return false;
        r.flush_cache = (klass & 0x8000) != 0;
        if (size_ - pos < length)
            return false;
        // The data must end exactly here. Names are read against the whole message, as pointers
        // lead outside the record, so the pos == end tests catch one that runs past its record or
        // stops short.
        const std::size_t end = pos + length;
        switch (r.type) {
        case dns_type_a:
            // The copy fills a fixed array, so any other length is refused.
            if (length != r.ipv4.size())
                return false;
            std::copy(data_ + pos, data_ + end, r.ipv4.begin());
            pos = end;
            return true;
        case dns_type_aaaa:
            if (length != r.ipv6.size())
                return false;
            std::copy(data_ + pos, data_ + end, r.ipv6.begin());
            pos = end;
            return true;
        case dns_type_ptr:
            return name(r.target) && pos == end;
        case dns_type_srv:
            return u16(r.priority) && u16(r.weight) && u16(r.port) && name(r.target) && pos == end;
        case dns_type_txt:
            while (pos < end) {
                const std::uint8_t entry_length = data_[pos++];
                if (end - pos < entry_length)
                    return false;
                // An empty entry is skipped; the lone zero byte of a TXT record without attributes
                // reads back as no attributes.
                if (entry_length > 0) {
                    const std::string entry(reinterpret_cast<const char*>(data_ + pos), entry_length);
                    // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". An entry
                    // without one gets an empty value.
                    const std::size_t equals = entry.find('=');
                    if (equals == std::string::npos)
                        r.attributes.emplace_back(entry, std::string());
                    else
                        r.attributes.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
                }
                pos += entry_length;
            }
            return true;
        default:
            // Data of other types is kept as bytes, and Writer::record() puts it back unchanged.
            r.raw.assign(data_ + pos, data_ + end);
            pos = end;
            return true;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

std::optional<std::vector<std::uint8_t>> encode_message(const Dns_message& message)
{
    // Each count has a 16-bit field; a larger one would be cut and disagree with the entries that
    // follow.
    if (message.queries.size() > 0xffff || message.answers.size() > 0xffff || message.authorities.size() > 0xffff ||
        message.additionals.size() > 0xffff)
        return std::nullopt;
    Writer w;
    w.u16(message.id);
    // A response is authoritative in mDNS (RFC 6762, 18.4).
    w.u16(static_cast<std::uint16_t>((message.response ? 0x8400 : 0) | (message.truncated ? 0x0200 : 0)));
    w.u16(static_cast<std::uint16_t>(message.queries.size()));
    w.u16(static_cast<std::uint16_t>(message.answers.size()));
    w.u16(static_cast<std::uint16_t>(message.authorities.size()));
    w.u16(static_cast<std::uint16_t>(message.additionals.size()));
    for (const Dns_query& q : message.queries) {
        w.name(q.name);
        w.u16(q.type);
        w.u16(static_cast<std::uint16_t>((q.unicast_response ? 0x8000 : 0) | 1));
    }
    // The order has to match the counts above, since nothing in a record tells its section.
    for (const auto* section : {&message.answers, &message.authorities, &message.additionals})
        for (const Dns_record& r : *section)
            w.record(r);
    if (!w.good)
        return std::nullopt;
    return std::move(w.bytes);
}

std::optional<Dns_message> decode_message(const std::uint8_t* data, std::size_t size)
{
    // With the full header present, the six reads below cannot fail, so their results are not
    // checked.
    if (data == nullptr || size < header_length)
        return std::nullopt;
    Reader r(data, size);
    Dns_message message;
    std::uint16_t flags = 0;
    std::uint16_t counts[4] = {};
    r.u16(message.id);
    r.u16(flags);
    for (std::uint16_t& count : counts)
        r.u16(count);
    message.response = (flags & 0x8000) != 0;
    message.truncated = (flags & 0x0200) != 0;
    // Counts come from outside: nothing is reserved ahead, and each entry
    // takes at least five bytes, so a count beyond the data fails early.
    for (std::uint16_t i = 0; i < counts[0]; ++i) {
        Dns_query q;
        if (!r.query(q))
            return std::nullopt;
        message.queries.push_back(std::move(q));
    }
    // Section s belongs to counts[s + 1], because counts[0] is that of the queries.
    std::vector<Dns_record>* sections[] = {&message.answers, &message.authorities, &message.additionals};
    for (int s = 0; s < 3; ++s) {
        for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
            Dns_record rec;
            if (!r.record(rec))
                return std::nullopt;
            sections[s]->push_back(std::move(rec));
        }
    }
    return message;
}

// Compares without regard to ASCII case. The closing dot counts: "a.local" differs from
// "a.local.", the form the decoder gives.
bool same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace keldo::ext::qmdnsengine
