// xsd:duration as 64-bit nanosecond counts: the shortest ISO 8601 form out,
// every form in, and texts that do not fit refused instead of wrapping.
#include "soap_xml.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace
{

constexpr std::int64_t s = 1000000000;

TEST(Duration_serializer, writes_the_shortest_iso_8601_form)
{
    struct Case
    {
        std::int64_t nanos;
        const char* text;
    };
    keldo::test::Test_soap soap;
    for (const Case& c : {Case{0, "PT0S"}, Case{s, "PT1S"}, Case{60 * s, "PT1M"}, Case{90 * s, "PT1M30S"},
                          Case{s / 4, "PT0.25S"}, Case{3600 * s + 1, "PT1H0.000000001S"},
                          Case{86400 * s, "P1D"}, Case{86400 * s + s / 2, "P1DT0.5S"}, Case{-5 * s, "-PT5S"},
                          Case{std::numeric_limits<std::int64_t>::min(), "-P106751DT23H47M16.854775808S"}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(soap_xsd__duration2s(soap, std::chrono::nanoseconds(c.nanos)), c.text);
        std::chrono::nanoseconds back{};
        ASSERT_EQ(soap_s2xsd__duration(soap, c.text, &back), SOAP_OK);
        EXPECT_EQ(back.count(), c.nanos);
    }
}

TEST(Duration_serializer, reads_other_forms_and_refuses_what_does_not_fit)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::int64_t nanos;
    };
    keldo::test::Test_soap soap;
    for (const Case& c :
         {Case{"PT00H00M01S", true, s}, Case{"P1Y", true, 365 * 86400 * s}, Case{"P1M", true, 30 * 86400 * s},
          Case{"PT1.5S", true, 3 * s / 2}, Case{"PT0.1234567891S", true, 123456789}, Case{"", false, 0},
          Case{"P", false, 0}, Case{"PT", false, 0}, Case{"1S", false, 0}, Case{"PT1", false, 0},
          Case{"P1S", false, 0}, Case{"PT1D", false, 0}, Case{"PT.5S", false, 0}, Case{"PT1.S", false, 0},
          Case{"P999999999999999999999D", false, 0}, Case{"P300000Y", false, 0},
          Case{"PT9223372036S", true, 9223372036 * s}, Case{"PT9223372037S", false, 0}})
    {
        SCOPED_TRACE(c.text);
        soap.get()->error = SOAP_OK;
        std::chrono::nanoseconds value{};
        EXPECT_EQ(soap_s2xsd__duration(soap, c.text, &value) == SOAP_OK, c.valid);
        if (c.valid)
        {
            EXPECT_EQ(value.count(), c.nanos);
        }
    }
}

} // namespace
