// Takes a URI text apart into scheme, authority, host, port, path, query and
// fragment, and checks and splits its query into key/value pairs.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace keldo::util
{

class Uri_parser
{
public:
    using Query_parameters = std::map<std::string, std::string>;

    // The URI pattern that defines the parse, ECMAScript grammar, case-insensitive,
    // matched against the whole text:
    // (([^:/?#]+):)?(//(((([^:/?#]*)\:?([^:/?#]*))@)?([^:/?#]*)(\:(\d+))?))?([^?#]*)(\?([^#]*))?(#(.*))?
    // It is matched by a scanner that gives the same groups as std::regex
    // (tests compare the two): std::regex recurses per character and
    // overflows the stack on long texts, which may come from outside.
    static const char* pattern();

    // Stores the text and parses it; an invalid query throws
    // keldo::util::Validation_exception ("Invalid uri-query '%s'."). A text
    // that does not match the URI pattern is no error: every accessor then
    // gives the empty text.
    explicit Uri_parser(std::string text = std::string());


    const std::string& text() const { return text_; }
    // Whether the text matched the URI pattern.
    bool matched() const { return matched_; }

    std::string scheme() const;
    std::string authority() const;
    // User and password with the colon between them, as written before "@".
    std::string user_info() const;
    std::string host() const;
    std::string port() const;
    std::string path() const;
    std::string query() const;
    std::string fragment() const;

    // Keys and values as they stand in the query, escapes included; a key
    // given twice keeps its first value.
    const Query_parameters& query_parameters() const { return query_parameters_; }

private:
    // One numbered group of the URI pattern: whether it took part in the
    // match, and its characters as positions in text_.
    struct Group
    {
        bool matched = false;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void parse();
    std::string group(std::size_t index) const;

    std::string text_;
    bool matched_ = false;
    std::array<Group, 17> match_{};
    Query_parameters query_parameters_;
};

// Splits a query text as Uri_parser does; throws Validation_exception.
Uri_parser::Query_parameters split_uri_query(const std::string& query);

// scheme "://" host ":" port, unchecked (an empty port still gives the colon).
std::string make_endpoint_address(const std::string& scheme, const std::string& host, const std::string& port);

} // namespace keldo::util
