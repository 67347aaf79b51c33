// The process's credentials store behind a reader/writer lock, with a change
// signal whose observers are grouped by where they come from.
#pragma once

#include "keldo/auth/credentials_manager.h"
#include "keldo/subject.h"

#include <memory>

namespace keldo::res
{

enum class Credentials_manager_change_event : int
{
    Loaded_from_file = 1,
    Added_from_options = 2,
    Added = 3,
    Updated = 4,
    Deleted = 5,
};

// The slot group of an observer: who connected it. Observers of a library are
// disconnected by their group before that library is unloaded.
enum class Data_origin : int
{
    Extension = 0,
    Plugin = 1,
};

using Credentials_manager_change_signal = Subject_signal<Credentials_manager_change_event, Data_origin>;

class Credentials_manager_subject
    : public Subject_wrapper<auth::Credentials_manager, Credentials_manager_change_signal>
{
  public:
    // The process's subject with an empty store, created on first use and
    // registered in the singleton registry while it lives.
    static std::shared_ptr<Credentials_manager_subject> instance();
    static long use_count();
};

} // namespace keldo::res
