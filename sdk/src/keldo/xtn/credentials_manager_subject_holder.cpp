#include "keldo/xtn/credentials_manager_subject_holder.h"

#include "keldo/exception.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/util/weak_slot.h"

namespace keldo::xtn
{

namespace
{
util::Weak_slot<res::Credentials_manager_subject>& subject_holder()
{
    static util::Weak_slot<res::Credentials_manager_subject> holder;
    return holder;
}
} // namespace

void set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject)
{
    if (!subject)
        throw Invalid_pointer();
    subject_holder().set(subject);
}

std::shared_ptr<res::Credentials_manager_subject> credentials_manager_subject_instance()
{
    return subject_holder().get_or_keep([] { return res::Credentials_manager_subject::instance(); });
}

} // namespace keldo::xtn
