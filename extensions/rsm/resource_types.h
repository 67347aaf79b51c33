// The two typed kinds of resources of the resource manager: URLs, whose port
// counts once per network interface (and once for all of them), and numbers
// within a named family (the prefix), such as stream indices.
#pragma once

#include "resource_query.h"

#include "keldo/util/interval.h"

#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::rsm
{

class Resource_manager;

// A closed range; a minimum above the maximum throws keldo::Interval_exception.
using Number_range = keldo::Interval<std::uint32_t>;

// A resource ID taken apart: scheme, host (or prefix) and the number after it.
struct Typed_resource_id
{
    std::string scheme;
    std::string host;
    std::optional<std::uint32_t> number;

    // scheme "://" host ":" number.
    std::string canonical(std::uint32_t n) const;
};

// Decimal digits within 32 bits, as a stream extraction reads them; nothing
// for any other text.
std::optional<std::uint32_t> read_decimal_number(const std::string& text);

// The parts of the ID; an empty scheme becomes the default scheme. A number
// text that is empty or does not fit in 32 bits gives no number.
Typed_resource_id read_typed_resource_id(const std::string& resource_id, const std::string& default_scheme);

// One network interface, or all of them (group 0).
struct Host_group
{
    std::set<std::string> names;
    // Flags of every use of a port, in registration order; entries stay when
    // their list becomes empty.
    std::map<std::uint32_t, std::vector<std::int32_t>> ports;
};

class Url_resource_type
{
  public:
    // Group 0 "0.0.0.0" and "*", group 1 "localhost" and "127.0.0.1".
    explicit Url_resource_type(Resource_manager& manager);
    Url_resource_type(const Url_resource_type&) = delete;
    Url_resource_type& operator=(const Url_resource_type&) = delete;

    // Release, else auto configure, else claim; failures go to the messages.
    void handle(Resource_query& query);
    // False when the names already belong to two different groups.
    bool add_host_group(const std::set<std::string>& names);
    // A minimum above the maximum throws keldo::Interval_exception; false for
    // a maximum above 65535 or a host that is in no group.
    bool set_auto_configure_port_range(const std::string& host, std::uint32_t minimum, std::uint32_t maximum);
    // The port of the ID, when it has a valid one. Takes no lock.
    static std::optional<std::uint32_t> port_of(const std::string& resource_id);

    // The groups in index order, for inspection.
    std::vector<Host_group> groups() const;

  private:
    std::size_t host_group_index(const std::string& host);
    bool is_port_free(std::size_t group, std::uint32_t port, std::int32_t flags) const;
    void claim(Resource_query& query);
    void auto_configure(Resource_query& query);
    void release(Resource_query& query);

    mutable boost::shared_mutex mutex_;
    Resource_manager& manager_;
    std::vector<Host_group> groups_;
    std::map<std::string, std::size_t> group_by_name_;
    std::map<std::size_t, Number_range> auto_configure_ranges_;
    const std::string default_host_ = "localhost";
    const Number_range default_auto_configure_range_{7000, 8000};
};

class Prefixed_number_resource_type
{
  public:
    explicit Prefixed_number_resource_type(Resource_manager& manager);
    Prefixed_number_resource_type(const Prefixed_number_resource_type&) = delete;
    Prefixed_number_resource_type& operator=(const Prefixed_number_resource_type&) = delete;

    // Release, else auto configure, else claim; failures go to the messages.
    void handle(Resource_query& query);
    // Replaces the prefix's range; existing claims stay. A minimum above the
    // maximum throws keldo::Interval_exception.
    void set_number_range(const std::string& prefix, std::uint32_t minimum, std::uint32_t maximum);
    // 0 to 4294967294: the range of a prefix that has none registered.
    static Number_range full_number_range();

  private:
    Number_range range_of(const std::string& prefix) const;
    std::int32_t claimed_flags(const std::string& prefix, std::uint32_t number) const;
    void claim(Resource_query& query);
    void auto_configure(Resource_query& query);
    void release(Resource_query& query);

    boost::shared_mutex mutex_;
    Resource_manager& manager_;
    std::map<std::string, Number_range> number_ranges_;
    std::map<std::string, std::map<std::uint32_t, std::vector<std::int32_t>>> claims_;
};

} // namespace keldo::rsm
