// The bindings library loaded twice into one process (by the test program and
// by a second library that links it): one namespace table, one set of
// serializers, both working.
#include "keldo/ext/gsoap/onvif/data/tt/media.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace
{

TEST(Gsoap_library, a_second_library_linking_it_shares_the_namespace_table_and_writes_through_it)
{
    void* handle = ::dlopen(KELDO_TEST_GSOAP_SECOND, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Namespaces = const void* (*)();
    using Write = int (*)(char*, int);
    auto tables = reinterpret_cast<Namespaces>(::dlsym(handle, "keldo_test_gsoap_namespaces"));
    auto write = reinterpret_cast<Write>(::dlsym(handle, "keldo_test_gsoap_write_resolution"));
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(write, nullptr);

    EXPECT_EQ(tables(), static_cast<const void*>(namespaces));
    char xml[4096];
    ASSERT_EQ(write(xml, sizeof xml), SOAP_OK);
    const std::string text(xml);
    EXPECT_NE(text.find("xmlns:tt=\"http://www.onvif.org/ver10/schema\""), std::string::npos) << text;
    EXPECT_NE(text.find("<tt:Width>640</tt:Width>"), std::string::npos) << text;

    // The program's own use of the same bindings is unaffected.
    struct soap* soap = soap_new();
    EXPECT_EQ(keldo::ext::gsoap::onvif::data::tt::Video_resolution(1, 2).to_soap(soap)->Height, 2);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    ::dlclose(handle);
}

} // namespace
