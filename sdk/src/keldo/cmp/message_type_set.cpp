/*
 * Validates a pipe's list of type names once, in the constructor, and then answers a check per
 * message from the stored result. The names live in a set, and up to four of them also in few_;
 * accepts tests any_ first, then few_, and hashes the name when few_ is empty.
 */
#include "keldo/cmp/message_type_set.h"

#include "keldo/cmp/message.h"
#include "keldo/exception.h"
#include "keldo/util/same_text.h"

namespace keldo::cmp
{

namespace
{
constexpr std::size_t few_limit = 4;
}

Message_type_set::Message_type_set(const std::vector<std::string>& type_names)
{
    for (const auto& name : type_names)
        if (!type_names_.insert(name).second)
            throw Bad_message_type_set();
    // Ruling out an empty list here means an empty few_ can stand for more than four names.
    if (type_names_.empty())
        throw Bad_message_type_set();
    any_ = type_names_.count(message_type::any()) != 0;
    if (type_names_.size() > 1 && any_)
        throw Bad_message_type_set();
    if (type_names_.size() <= few_limit)
        few_.assign(type_names_.begin(), type_names_.end());
}

bool Message_type_set::accepts_any() const
{
    return any_;
}

bool Message_type_set::accepts(const std::string& type_name) const
{
    if (any_)
        return true;
    // A pipe names few types: comparing them beats hashing the name.
    if (!few_.empty())
    {
        for (const std::string& name : few_)
        {
            if (util::same_text(name, type_name))
                return true;
        }
        return false;
    }
    return type_names_.count(type_name) != 0;
}

} // namespace keldo::cmp
