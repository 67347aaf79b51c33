// The registry of which users (originators) use which shared resources of the
// machine (ports, stream indices, any named resource), and how: one query
// registers, releases or automatically chooses a use. Refusals are texts in
// the query record, never exceptions. Lock order: a type's lock before the
// table's lock.
#pragma once

#include "resource_query.h"
#include "resource_types.h"

#include <boost/thread/shared_mutex.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keldo::rsm
{

class Resource_manager
{
  public:
    Resource_manager();
    Resource_manager(const Resource_manager&) = delete;
    Resource_manager& operator=(const Resource_manager&) = delete;

    // Checks the query, hands it to its type or to the table, and fills the
    // outputs; every failure is a message.
    void query(Resource_query& query);
    // The table step that every query ends in: adds or releases one use.
    void register_use(Resource_query& query);
    // The uses in registration order; empty for an unknown resource.
    std::vector<Resource_use> get_resource(const std::string& resource_id) const;
    // Every resource ID in the table, in bytewise order.
    std::set<std::string> list_resources() const;

    Url_resource_type& url_type() { return url_type_; }
    Prefixed_number_resource_type& prefixed_number_type() { return prefixed_number_type_; }

  private:
    void add_use(Resource_query& query);
    void release_use(Resource_query& query);

    mutable boost::shared_mutex mutex_;
    std::map<std::string, std::vector<Resource_use>> table_;
    Url_resource_type url_type_;
    Prefixed_number_resource_type prefixed_number_type_;
};

// The manager, or keldo::Invalid_pointer when there is none.
std::shared_ptr<Resource_manager> checked_manager(std::shared_ptr<Resource_manager> manager);

} // namespace keldo::rsm
