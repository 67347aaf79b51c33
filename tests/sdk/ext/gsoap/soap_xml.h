// Helpers of the gSOAP tests: a context of their own, documents written and
// read through the generated soap_write_* / soap_read_* functions, whole
// answers (envelopes) written as the server sends them, and XPath queries
// by the independent xmllint.
#pragma once

#include "support/command_output.h"
#include "support/temporary_folder.h"

#include "stdsoap2.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// A plain context, freed with the object, that answers in SOAP 1.2 as for a
// request from an ONVIF client.
class Test_soap
{
  public:
    Test_soap() : soap_(soap_new1(SOAP_XML_INDENT)) { soap_->version = 2; }
    ~Test_soap()
    {
        soap_destroy(soap_);
        soap_end(soap_);
        soap_free(soap_);
    }
    Test_soap(const Test_soap&) = delete;
    Test_soap& operator=(const Test_soap&) = delete;

    struct soap* get() const { return soap_; }
    operator struct soap *() const { return soap_; }

  private:
    struct soap* soap_;
};

// The XML document that the generated writer makes of the object.
template <typename T, typename W> std::string write_xml(struct soap* soap, const T* object, W write)
{
    std::ostringstream out;
    soap->os = &out;
    const int error = write(soap, object);
    soap->os = nullptr;
    return error == SOAP_OK ? out.str() : std::string();
}

// Reads the text into the object (allocated in the context by the caller)
// with the generated reader; false when it does not parse.
template <typename T, typename R> bool read_xml(struct soap* soap, const std::string& text, T* object, R read)
{
    std::istringstream in(text);
    soap->is = &in;
    const int error = read(soap, object);
    soap->is = nullptr;
    return error == SOAP_OK;
}

// The text from the XML declaration on (HTTP headers dropped).
inline std::string xml_part(const std::string& text)
{
    const auto start = text.find("<?xml");
    return start == std::string::npos ? text : text.substr(start);
}

// The string value of an XPath 1.0 expression over the document, by xmllint.
// Name elements by local-name() and namespace-uri() (xmllint's command line
// registers no prefixes).
class Xpath_document
{
  public:
    explicit Xpath_document(const std::string& xml) : path_(folder_.path() / "document.xml")
    {
        std::ofstream(path_) << xml;
    }

    std::string value(const std::string& expression) const
    {
        std::string quoted;
        for (char c : expression)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const auto lines = command_output_lines("xmllint --xpath 'string(" + quoted + ")' '" +
                                                path_.string() + "' 2>/dev/null");
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i ? "\n" : "") + lines[i];
        return text;
    }

  private:
    Temporary_folder folder_;
    std::filesystem::path path_;
};

// An element step "*[local-name()='name' and namespace-uri()='uri']".
inline std::string el(const std::string& name, const std::string& uri)
{
    return "*[local-name()='" + name + "' and namespace-uri()='" + uri + "']";
}

constexpr const char* tt_ns = "http://www.onvif.org/ver10/schema";
constexpr const char* soap_env_ns = "http://www.w3.org/2003/05/soap-envelope";

} // namespace keldo::test
