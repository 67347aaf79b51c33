// gSOAP's WS-Addressing and WS-Security plugins as the library carries them:
// a To header and a UsernameToken whose password goes out as a digest.
#include "soap_xml.h"

#include "soapH.h"
#include "wsaapi.h"
#include "wsseapi.h"

#include <gtest/gtest.h>

namespace
{

using keldo::test::el;

// Registers both plugins on one context, lets them build the SOAP header in memory and serializes
// that header alone, so no connection is made. The checks then query the XML by XPath. Each set-up
// call is an ASSERT because the later steps need the header it helps to fill.
TEST(Gsoap_plugins, add_a_to_header_and_a_username_token_with_a_password_digest)
{
    keldo::test::Test_soap soap;
    ASSERT_EQ(soap_register_plugin(soap, soap_wsa), SOAP_OK);
    ASSERT_EQ(soap_register_plugin(soap, soap_wsse), SOAP_OK);
    const char* action = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
    ASSERT_EQ(soap_wsa_request(soap, nullptr, "http://127.0.0.1/onvif/Events/Subscription?index=0", action),
              SOAP_OK);
    ASSERT_EQ(soap_wsse_add_UsernameTokenDigest(soap, "Auth", "admin", "secret"), SOAP_OK);

    const keldo::test::Xpath_document xml(
        keldo::test::write_xml(soap.get(), soap.get()->header, soap_write_SOAP_ENV__Header));
    const std::string wsa5 = "http://www.w3.org/2005/08/addressing";
    const std::string wsse =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    EXPECT_EQ(xml.value("/*/" + el("To", wsa5)), "http://127.0.0.1/onvif/Events/Subscription?index=0");
    EXPECT_EQ(xml.value("/*/" + el("Action", wsa5)), action);
    const std::string token = "/*/" + el("Security", wsse) + "/" + el("UsernameToken", wsse);
    EXPECT_EQ(xml.value(token + "/@*[local-name()='Id']"), "Auth");
    EXPECT_EQ(xml.value(token + "/" + el("Username", wsse)), "admin");
    // SHA-1 gives 20 bytes and Base64 turns them into 4 * ceil(20 / 3) = 28 characters, the length
    // expected below.
    const std::string password = token + "/" + el("Password", wsse);
    EXPECT_NE(xml.value(password + "/@Type").find("#PasswordDigest"), std::string::npos);
    // Base64 of a SHA-1 digest, never the password itself.
    EXPECT_EQ(xml.value("string-length(" + password + ")"), "28");
    EXPECT_EQ(xml.value("count(//*[.='secret'])"), "0");
    // A missing element also yields an empty string, so this covers both an absent and an empty
    // nonce.
    EXPECT_NE(xml.value(token + "/" + el("Nonce", wsse)), "");
}

} // namespace
