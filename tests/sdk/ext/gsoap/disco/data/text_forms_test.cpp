/*
 * Pins down, character by character, the text that the WS-Discovery and WS-Addressing records
 * write to a stream. Small builder functions make the records, text_of() turns them into strings,
 * and a parameterised test compares each string with a literal. The literals for nested records
 * are put together from the same helper texts, so a change in the form of a bare reference shows
 * up in several cases at once. Two further tests cover the returned stream and the copying of
 * records with shared optional parts.
 */
#include "keldo/ext/gsoap/disco/data/wsdd.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace wsa = keldo::ext::gsoap::disco::data::wsa;
namespace wsdd = keldo::ext::gsoap::disco::data::wsdd;

namespace
{

// Works for any type with a stream operator, so all records pass through the same path that a log
// statement would use.
template <typename T>
std::string text_of(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The list of extra elements is written even when it is empty, unlike the optional fields, which
// leave no line at all.
const std::string empty_any = "any (size = 0){\n}\n";

wsa::Endpoint_reference_type address_only(std::string address)
{
    wsa::Endpoint_reference_type reference;
    reference.address = std::move(address);
    return reference;
}

// Expected text of a reference with nothing but an address. It is also the inner block in the
// match cases, so it ends with a line break after the closing brace.
std::string address_only_text(const std::string& address)
{
    return "keldo::ext::gsoap::disco::data::wsa::Endpoint_reference_type{\n"
           "address = '" +
           address + "'\n" + empty_any + "}\n";
}

struct Text_case
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string text;
    std::string expected;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// Text_case. It keeps failure output to the short name instead of the raw content of the struct.
void PrintTo(const Text_case& value, std::ostream* out)
{
    *out << value.name;
}

class Wsdd_text_form : public testing::TestWithParam<Text_case>
{
};

TEST_P(Wsdd_text_form, writes_the_expected_lines)
{
    // Both strings were already made when the case was built, so the body has nothing to do but
    // compare.
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

// Fills every optional part, so that the expected text fixes the order of all the lines.
wsa::Endpoint_reference_type full_reference()
{
    auto reference = address_only("urn:uuid:1");
    reference.reference_properties = std::make_shared<wsa::Reference_properties_type>();
    reference.reference_properties->any = {"<a/>", "<b x=\"1\"/>"};
    // Present but left empty on purpose: the record must still be written, with an empty list
    // inside, and not be treated as absent.
    reference.reference_parameters = std::make_shared<wsa::Reference_parameters_type>();
    reference.port_type = "tdn:NetworkVideoTransmitter";
    reference.service_name = std::make_shared<wsa::Service_name_type>();
    reference.service_name->item = "ns:Service";
    reference.service_name->port_name = "Port";
    reference.service_name->any_attribute = "a=\"1\"";
    reference.any = {"<c/>"};
    reference.any_attribute = "b=\"2\"";
    return reference;
}

wsdd::Probe_match_type full_match()
{
    wsdd::Probe_match_type match;
    match.endpoint_reference = address_only("urn:uuid:2");
    match.types = "dn:NetworkVideoTransmitter tds:Device";
    match.scopes = std::make_shared<wsdd::Scopes_type>();
    // The two spaces between the scopes must come out unchanged, since the list is kept as one
    // string and not split.
    match.scopes->item = "onvif://www.onvif.org/name/a  onvif://www.onvif.org/hardware/b";
    match.scopes->match_by = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
    match.x_addrs = "http://127.0.0.1:80/onvif/device_service";
    match.metadata_version = 7;
    return match;
}

wsdd::Resolve_match_type bare_resolve_match()
{
    wsdd::Resolve_match_type match;
    match.endpoint_reference = address_only("a");
    // The largest 32-bit unsigned value; written through a signed type it would appear as -1.
    match.metadata_version = 4294967295u;
    return match;
}

// The forms differ by record: references and scopes put plain fields as name = 'value' in quotes,
// whereas matches write name: value without them. Nested records start with their own type name
// and end with a brace on its own line. An absent field leaves no line, as the bare resolve match
// shows, where the version follows the reference directly.
INSTANTIATE_TEST_SUITE_P(
    Records, Wsdd_text_form,
    testing::Values(
        Text_case{"address_only_reference", text_of(address_only("urn:uuid:1")), address_only_text("urn:uuid:1")},
        Text_case{"full_reference", text_of(full_reference()),
                  "keldo::ext::gsoap::disco::data::wsa::Endpoint_reference_type{\n"
                  "address = 'urn:uuid:1'\n"
                  "reference properties = keldo::ext::gsoap::disco::data::wsa::Reference_properties_type{\n"
                  "any (size = 2){\n'<a/>'\n'<b x=\"1\"/>'\n}\n"
                  "}\n"
                  "reference parameters = keldo::ext::gsoap::disco::data::wsa::Reference_parameters_type{\n" +
                      empty_any +
                      "}\n"
                      "port type = 'tdn:NetworkVideoTransmitter'\n"
                      "service name = keldo::ext::gsoap::disco::data::wsa::Service_name_type{\n"
                      "item = 'ns:Service'\n"
                      "port name = 'Port'\n"
                      "any attribute = 'a=\"1\"'\n"
                      "}\n"
                      "any (size = 1){\n'<c/>'\n}\n"
                      "any attribute = 'b=\"2\"'\n"
                      "}\n"},
        Text_case{"empty_matches", text_of(wsdd::Probe_matches_type{}),
                  "keldo::ext::gsoap::disco::data::wsdd::Probe_matches_type{\nsize = 0\n}\n"},
        Text_case{"bare_resolve_match", text_of(bare_resolve_match()),
                  "keldo::ext::gsoap::disco::data::wsdd::Resolve_match_type{\n"
                  "wsa endpoint reference:\n" +
                      address_only_text("a") + "metadata version: 4294967295\n}\n"},
        Text_case{"scopes_without_match_by", text_of(wsdd::Scopes_type{"a b  c", std::nullopt}),
                  "keldo::ext::gsoap::disco::data::wsdd::Scopes_type{\nitem = 'a b  c'\n}\n"},
        Text_case{"matches_with_full_match", text_of(wsdd::Probe_matches_type{full_match()}),
                  "keldo::ext::gsoap::disco::data::wsdd::Probe_matches_type{\n"
                  "size = 1\n"
                  "keldo::ext::gsoap::disco::data::wsdd::Probe_match_type{\n"
                  "wsa endpoint reference:\n" +
                      address_only_text("urn:uuid:2") +
                      "types: dn:NetworkVideoTransmitter tds:Device\n"
                      "scopes:\n"
                      "keldo::ext::gsoap::disco::data::wsdd::Scopes_type{\n"
                      "item = 'onvif://www.onvif.org/name/a  onvif://www.onvif.org/hardware/b'\n"
                      "match by: http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986\n"
                      "}\n"
                      "x addrs: http://127.0.0.1:80/onvif/device_service\n"
                      "metadata version: 7\n"
                      "}\n"
                      "}\n"}),
    [](const testing::TestParamInfo<Text_case>& info) { return std::string(info.param.name); });

TEST(Wsdd_text_form_stream, returns_the_stream_it_wrote_to)
{
    std::ostringstream out;
    // Comparing addresses shows that the operator hands back the very stream it was given, which
    // chaining depends on.
    std::ostream& returned = out << wsdd::Probe_matches_type{};
    EXPECT_EQ(&returned, &out);
    out << "tail";
    // The last six characters are the closing brace, the line break and the four letters of
    // "tail", so nothing is written after that line break.
    EXPECT_EQ(out.str().substr(out.str().size() - 6), "}\ntail");
}

TEST(Wsdd_records, copies_share_the_optional_parts_and_keep_absent_apart_from_empty)
{
    auto match = full_match();
    const auto copy = match;
    // Compares the pointers, not the contents: a copy shares its scopes with the original, so a
    // change made through one is seen in the other.
    EXPECT_EQ(copy.scopes, match.scopes);
    EXPECT_EQ(text_of(copy), text_of(match));

    wsdd::Probe_match_type empty_types;
    // An empty string is a value that is present and gives the line "types: " with nothing after
    // it; an unset one gives no such line.
    empty_types.types = "";
    EXPECT_NE(text_of(empty_types), text_of(wsdd::Probe_match_type{}));
    EXPECT_NE(text_of(empty_types).find("types: \n"), std::string::npos);
}

} // namespace
