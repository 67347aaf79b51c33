#include "keldo/util/uri_parser.h"

#include "keldo/exception.h"
#include "keldo/util/uri_text.h"

#include <algorithm>
#include <utility>

namespace keldo::util
{
namespace
{

enum Group : std::size_t
{
    scheme_group = 2,
    authority_group = 4,
    user_info_group = 6,
    host_group = 9,
    port_group = 11,
    path_group = 12,
    query_group = 14,
    fragment_group = 16
};

const std::string& escape_text()
{
    static const std::string text = "%";
    return text;
}
const std::string& key_delimiters()
{
    static const std::string delimiters = escape_text() + "=";
    return delimiters;
}
const std::string& value_delimiters()
{
    static const std::string delimiters = escape_text() + "&";
    return delimiters;
}

[[noreturn]] void invalid_query(const std::string& query)
{
    throw Validation_exception(format("Invalid uri-query '%s'.", query));
}

} // namespace

Uri_parser::Query_parameters split_uri_query(const std::string& q)
{
    Uri_parser::Query_parameters parameters;
    bool in_value = false;
    std::size_t key_start = 0;
    std::size_t value_start = 0;
    std::string pending_key;
    const std::string* delimiters = &key_delimiters();

    std::size_t p = q.find_first_of(*delimiters);
    while (p != std::string::npos)
    {
        std::size_t next = p + 1;
        const char c = q[p];
        if (c == '%')
        {
            if (!uri_escape_table().contains_second(q.substr(p + 1, 2)))
                invalid_query(q);
            next = p + 3;
        }
        else if (c == '=' && !in_value)
        {
            pending_key = q.substr(key_start, p - key_start);
            in_value = true;
            value_start = p + 1;
            delimiters = &value_delimiters();
        }
        else if (c == '&' && in_value)
        {
            if (pending_key.empty())
                invalid_query(q);
            parameters.emplace(std::move(pending_key), q.substr(value_start, p - value_start));
            pending_key.clear();
            key_start = p + 1;
            in_value = false;
            delimiters = &key_delimiters();
        }
        p = next < q.size() ? q.find_first_of(*delimiters, next) : std::string::npos;
    }
    if (!in_value || pending_key.empty())
        invalid_query(q);
    parameters.emplace(std::move(pending_key), q.substr(value_start));
    return parameters;
}

const char* Uri_parser::pattern()
{
    return R"re((([^:/?#]+):)?(//(((([^:/?#]*)\:?([^:/?#]*))@)?([^:/?#]*)(\:(\d+))?))?([^?#]*)(\?([^#]*))?(#(.*))?)re";
}

Uri_parser::Uri_parser(std::string text) : text_(std::move(text))
{
    parse();
}

// Matches the pattern as ECMAScript's ordered backtracking would. Every group
// after the authority accepts what the earlier ones leave, so each optional
// group is taken exactly when it can match at its position, and each greedy
// run is as long as the characters allow; only the user information needs a
// look ahead for its "@". The whole match fails only when the fragment holds
// a line terminator, which "." does not match.
void Uri_parser::parse()
{
    matched_ = false;
    match_ = {};
    query_parameters_.clear();

    const std::string& t = text_;
    const std::size_t n = t.size();
    const auto is_special = [&](std::size_t i)
    {
        const char c = t[i];
        return c == ':' || c == '/' || c == '?' || c == '#';
    };
    // End of the run of characters outside [:/?#] that starts at i.
    const auto run_end = [&](std::size_t i)
    {
        while (i < n && !is_special(i))
            ++i;
        return i;
    };
    // Position of the last "@" in [from, to), or npos.
    const auto last_at = [&](std::size_t from, std::size_t to)
    {
        for (std::size_t i = to; i > from; --i)
            if (t[i - 1] == '@')
                return i - 1;
        return std::string::npos;
    };
    const auto set = [&](std::size_t g, std::size_t b, std::size_t e) { match_[g] = Group{true, b, e}; };

    std::size_t i = 0;
    // (([^:/?#]+):)?
    {
        const std::size_t e = run_end(0);
        if (e > 0 && e < n && t[e] == ':')
        {
            set(1, 0, e + 1);
            set(scheme_group, 0, e);
            i = e + 1;
        }
    }
    // (//(userinfo@)?host(:port)?)?
    if (i + 1 < n && t[i] == '/' && t[i + 1] == '/')
    {
        const std::size_t s = i + 2;
        std::size_t h = s;
        const std::size_t e1 = run_end(s);
        std::size_t at = std::string::npos;
        if (e1 < n && t[e1] == ':')
        {
            const std::size_t e2 = run_end(e1 + 1);
            at = last_at(e1 + 1, e2);
            if (at != std::string::npos)
            {
                set(7, s, e1);
                set(8, e1 + 1, at);
            }
        }
        if (at == std::string::npos)
        {
            at = last_at(s, e1);
            if (at != std::string::npos)
            {
                set(7, s, at);
                set(8, at, at);
            }
        }
        if (at != std::string::npos)
        {
            set(5, s, at + 1);
            set(6, s, at);
            h = at + 1;
        }
        const std::size_t he = run_end(h);
        set(host_group, h, he);
        std::size_t ae = he;
        if (he + 1 < n && t[he] == ':' && t[he + 1] >= '0' && t[he + 1] <= '9')
        {
            std::size_t pe = he + 1;
            while (pe < n && t[pe] >= '0' && t[pe] <= '9')
                ++pe;
            set(10, he, pe);
            set(port_group, he + 1, pe);
            ae = pe;
        }
        set(3, i, ae);
        set(authority_group, s, ae);
        i = ae;
    }
    // ([^?#]*)
    {
        const std::size_t pe = std::min(t.find_first_of("?#", i), n);
        set(path_group, i, pe);
        i = pe;
    }
    // (\?([^#]*))?
    if (i < n && t[i] == '?')
    {
        const std::size_t qe = std::min(t.find('#', i), n);
        set(13, i, qe);
        set(query_group, i + 1, qe);
        i = qe;
    }
    // (#(.*))?
    if (i < n && t[i] == '#')
    {
        if (t.find_first_of("\n\r", i) != std::string::npos)
        {
            match_ = {};
            return;
        }
        set(15, i, n);
        set(fragment_group, i + 1, n);
    }
    matched_ = true;
    set(0, 0, n);

    const Group& q = match_[query_group];
    if (q.matched && q.end > q.begin)
        query_parameters_ = split_uri_query(t.substr(q.begin, q.end - q.begin));
}

std::string Uri_parser::group(std::size_t index) const
{
    const Group& g = match_[index];
    if (!matched_ || !g.matched)
        return std::string();
    return text_.substr(g.begin, g.end - g.begin);
}

std::string Uri_parser::scheme() const { return group(scheme_group); }
std::string Uri_parser::authority() const { return group(authority_group); }
std::string Uri_parser::user_info() const { return group(user_info_group); }
std::string Uri_parser::host() const { return group(host_group); }
std::string Uri_parser::port() const { return group(port_group); }
std::string Uri_parser::path() const { return group(path_group); }
std::string Uri_parser::query() const { return group(query_group); }
std::string Uri_parser::fragment() const { return group(fragment_group); }

std::string make_endpoint_address(const std::string& scheme, const std::string& host, const std::string& port)
{
    return scheme + "://" + host + ":" + port;
}

} // namespace keldo::util
