#include "keldo/res/credentials_manager_subject.h"

#include "keldo/singleton_registry.h"

namespace keldo::res
{
namespace
{
Singleton_slot<Credentials_manager_subject>& subject_slot()
{
    static Singleton_slot<Credentials_manager_subject> slot;
    return slot;
}
} // namespace

std::shared_ptr<Credentials_manager_subject> Credentials_manager_subject::instance()
{
    return subject_slot().instance([] { return std::make_unique<Credentials_manager_subject>(); });
}

long Credentials_manager_subject::use_count()
{
    return subject_slot().use_count();
}

} // namespace keldo::res
