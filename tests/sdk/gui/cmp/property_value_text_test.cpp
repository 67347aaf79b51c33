/*
 * Checks the conversion between property values and their texts through tables of cases in each
 * direction, then a round trip that turns values into texts and back. Unusable texts are covered
 * as well: some types fall back to a zero value, others throw.
 */
#include "keldo/gui/cmp/property_value_text.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

namespace keldo::gui::cmp
{
namespace
{

namespace kc = keldo::cmp;
namespace t = kc::property_value_type;
using Values = std::vector<kc::Property_value>;

TEST(Property_value_text, values_to_texts)
{
    // Doubles take the short form, so 2.5e7 becomes "2.5e+07", and file sizes count in steps of
    // 1024: 1536 / 1024 gives "1.5KB".
    const std::pair<kc::Property_value, const char*> cases[] = {
        {true, "true"},
        {std::int32_t{-7}, "-7"},
        {std::uint32_t{42}, "42"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {2.5e7, "2.5e+07"},
        {std::string("Grüße"), "Grüße"},
        {kc::make_file_path("/tmp/a b"), "/tmp/a b"},
        {kc::Sensor_configuration{1, 2, "x", {3, 4}}, "1,2,x,3,4"},
        {kc::make_key_value("a", "b", "c"), "a,b,c"},
        {kc::File_size{1536}, "1.5KB"},
        {keldo::auth::Secret("pw"), "pw"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(value_to_text(value), QString::fromUtf8(text)) << text;
    EXPECT_TRUE(values_to_text_list({}).isEmpty());
    // Commas separate the parts of a key value, so a key that contains one could not be read back
    // and is refused.
    EXPECT_THROW(value_to_text(kc::make_key_value("a,", "b", "c")), kc::Bad_property_value);
}

TEST(Property_value_text, texts_to_values_of_a_type)
{
    struct Case
    {
        std::int32_t type;
        QStringList texts;
        Values expected;
    };
    // Integers that cannot be read or do not fit become 0: 99999999999 is above the 32-bit limit
    // of 2147483647. The unit of a file size is case-sensitive, so "1 kb" gives 0. The last row's
    // type yields no values, even for two texts.
    const Case cases[] = {
        {t::Bool, {"TRUE", "no", "true"}, {true, false, true}},
        {t::Int, {"12", "abc", "99999999999"}, {std::int32_t{12}, std::int32_t{0}, std::int32_t{0}}},
        {t::Unsigned_int, {"5"}, {std::uint32_t{5}}},
        {t::Double, {"2.5", "x"}, {2.5, 0.0}},
        {t::String, {"ä"}, {std::string("ä")}},
        {t::Sensor_configuration, {"1,2,x,3"}, {kc::Sensor_configuration{1, 2, "x", {3}}}},
        {t::Key_value, {"a,b,c"}, {kc::make_key_value("a", "b", "c")}},
        {t::File_size, {"1.5 KB", "1 kb"}, {kc::File_size{1536}, kc::File_size{0}}},
        {t::Secret, {"pw"}, {keldo::auth::Secret("pw")}},
        {11, {"x", "y"}, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(text_list_to_values(c.type, c.texts), c.expected) << c.type;
        EXPECT_TRUE(text_list_to_values(c.type, {}).empty());
    }
    // Unlike Int, this type throws on a bad text, and the valid "5" before it does not save the
    // call.
    EXPECT_THROW(text_list_to_values(t::Unsigned_int, {"5", "-1"}), Bad_cast_to);
    EXPECT_THROW(text_list_to_values(t::Key_value, {"a,b"}), kc::Bad_property_value);
    // Every value comes back from its text.
    const Values round = {kc::make_directory_path("/d"), kc::Sensor_configuration{0, 0, "New", {}},
                          kc::File_size{3u << 20}};
    // The variant's index is passed as the type number, so the order of the alternatives has to
    // match the numbers in property_value_type.
    for (const auto& v : round)
        EXPECT_EQ(text_list_to_values(static_cast<std::int32_t>(v.index()), {value_to_text(v)}), Values{v});
}

} // namespace
} // namespace keldo::gui::cmp
