/*
 * Holds the code lists of the security vocabulary and a table that tells, for each security tag,
 * how its value is written. The table copies the lists into its rows, and encode_security_value in
 * klv.cpp passes a row's copy to code_of to turn a text into its one-byte code. The same kind of
 * list also becomes a property value list, so the texts offered for a property and the texts that
 * can be encoded come from one source.
 */
#include "keldo/ext/stanag/security_tags.h"

#include "keldo/exception.h"

namespace keldo::ext::stanag
{

// The enumerations come before the table, which copies them.
const Security_enumeration classifications = {
    {1, "Unclassified"}, {2, "Restricted"}, {3, "Confidential"}, {4, "Secret"}, {5, "Top-Secret"},
};

const Security_enumeration classifying_country_coding_methods = {
    {1, "ISO_3166_TWO_LETTER"},   {2, "ISO_3166_THREE_LETTER"}, {3, "FIPS_10_4_TWO_LETTER"},
    {4, "FIPS_10_4_FOUR_LETTER"}, {5, "ISO_3166_NUMERIC"},      {6, "1059_TWO_LETTER"},
    {7, "1059_THREE_LETTER"},     {8, "OMITTED_VALUE_08"},      {9, "OMITTED_VALUE_09"},
    {10, "FIPS_10_4_MIXED"},      {11, "ISO_3166_MIXED"},       {12, "STANAG_1059_MIXED"},
    {13, "GENC_TWO_LETTER"},      {14, "GENC_THREE_LETTER"},    {15, "GENC_NUMERIC"},
    {16, "GENC_MIXED"},
};

// The codes differ from those of the classifying list, so the two cannot be exchanged:
// ISO_3166_NUMERIC is 3 here and 5 there, GENC_MIXED is 64 here and 16 there.
const Security_enumeration object_country_coding_methods = {
    {1, "ISO_3166_TWO_LETTER"},  {2, "ISO_3166_THREE_LETTER"}, {3, "ISO_3166_NUMERIC"},
    {4, "FIPS_10_4_TWO_LETTER"}, {5, "FIPS_10_4_FOUR_LETTER"}, {6, "1059_TWO_LETTER"},
    {7, "1059_THREE_LETTER"},    {8, "OMITTED_VALUE_08"},      {9, "OMITTED_VALUE_09"},
    {10, "OMITTED_VALUE_0A"},    {11, "OMITTED_VALUE_0B"},     {12, "OMITTED_VALUE_0C"},
    {13, "GENC_TWO_LETTER"},     {14, "GENC_THREE_LETTER"},    {15, "GENC_NUMERIC"},
    {64, "GENC_MIXED"},
};

namespace
{

Security_tag_table make_table()
{
    using E = Security_encoding;
    // A null enumeration leaves the row's list empty, as for the rows written as text or as a
    // number.
    const auto row = [](std::int32_t tag, const char* name, Value_type type, E encoding,
                        const Security_enumeration* enumeration, std::uint64_t length, bool mandatory)
    {
        Security_tag_definition definition;
        definition.tag = tag;
        definition.name = name;
        definition.value_type = type;
        definition.encoding = encoding;
        if (enumeration)
            definition.enumeration = *enumeration;
        definition.length = length;
        definition.mandatory = mandatory;
        return std::make_pair(tag, definition);
    };
    // Shorthand for the optional plain texts. A length of 0 stands for no fixed size; tag 10 alone
    // gives one, 8.
    const auto text = [&](std::int32_t tag, const char* name, std::uint64_t length = 0)
    { return row(tag, name, Value_type::text, E::plain_text, nullptr, length, false); };
    return {
        row(1, "Security Classification", Value_type::uint8, E::enumerated, &classifications, 1, true),
        row(2, "Classifying Country Coding Method", Value_type::uint8, E::enumerated,
            &classifying_country_coding_methods, 1, true),
        row(3, "Classifying Country", Value_type::text, E::plain_text, nullptr, 0, true),
        text(4, "Security SCI-SHI Information"),
        text(5, "Caveats"),
        text(6, "Releasing Instructions"),
        text(7, "Classified By"),
        text(8, "Derived From"),
        text(9, "Classification Reason"),
        text(10, "Declassification Date", 8),
        text(11, "Classification and Marking System"),
        row(12, "Object Country Coding Method", Value_type::uint8, E::enumerated,
            &object_country_coding_methods, 1, true),
        row(13, "Object Country Codes", Value_type::text, E::utf16_text, nullptr, 0, true),
        text(14, "Classification Comments"),
        row(22, "MISB ST 0102 Version", Value_type::uint16, E::uint16_number, nullptr, 2, true),
        text(23, "CC-RI_CCM Version Date"),
        text(24, "CCM Version Date"),
    };
}

} // namespace

// Filled during static initialization, so initializers in other source files must not rely on it
// being ready.
const Security_tag_table security_tags = make_table();

std::optional<std::uint8_t> code_of(const Security_enumeration& enumeration, const std::string& text)
{
    // The map is keyed by code, so a text needs a scan. Case counts: "Secret" gives 4 and "SECRET"
    // gives nothing, which drops the item from the set. Of two equal texts the lower code would
    // win.
    for (const auto& [code, entry] : enumeration)
        if (entry == text)
            return code;
    return std::nullopt;
}

cmp::Property_value_list property_value_list_of_enumeration(const Security_enumeration& enumeration)
{
    cmp::Property_value_list list;
    for (const auto& [code, text] : enumeration)
        list.add(cmp::Property_value(text), Message_text(text, false), Message_text(text, false));
    // Checked after the loop, when an enumeration without entries has left the list empty.
    if (list.empty())
        throw cmp::Bad_property_value_list();
    return list;
}

} // namespace keldo::ext::stanag
