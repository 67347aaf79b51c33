// Round trips of the value types: value -> gSOAP -> XML -> gSOAP -> value ->
// gSOAP -> XML gives the first XML again.
#pragma once

#include "soap_xml.h"

#include <gtest/gtest.h>

namespace keldo::test
{

template <typename V, typename S, typename W, typename R, typename N, typename To>
void expect_round_trip(const V& value, W write, R read, N make, To to_soap)
{
    Test_soap soap;
    const std::string first = write_xml(soap.get(), to_soap(value, soap.get()), write);
    ASSERT_FALSE(first.empty());
    S* parsed = make(soap.get(), -1);
    ASSERT_TRUE(read_xml(soap.get(), first, parsed, read)) << first;
    const V again(*parsed);
    const std::string second = write_xml(soap.get(), to_soap(again, soap.get()), write);
    EXPECT_EQ(second, first);
}

} // namespace keldo::test

// The generated functions of the gSOAP type S.
#define KELDO_EXPECT_ROUND_TRIP(S, value)                                                                    \
    keldo::test::expect_round_trip<std::decay_t<decltype(value)>, S>(                                        \
        value, soap_write_##S, soap_read_##S, soap_new_##S,                                                  \
        [](const auto& v, struct soap* s) { return v.to_soap(s); })
