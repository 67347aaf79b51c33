#include "keldo/auth/credentials_file.h"

#include "keldo/ext/openssl/crypto/secret_protector.h"
#include "keldo/util/json_tree.h"
#include "keldo/util/replace_file.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace keldo::auth
{

namespace
{

namespace pt = boost::property_tree;

const char* const protected_password_key = "protected_password";

// A member named twice counts with its last value.
std::optional<std::string> last_member(const pt::ptree& entry, const std::string& name)
{
    std::optional<std::string> found;
    for (const auto& [key, child] : entry)
        if (key == name)
            found = child.data();
    return found;
}

const char* step_text(util::Replace_file_failure::Step step)
{
    switch (step)
    {
    case util::Replace_file_failure::Step::Create:
        return "cannot create a temporary file beside it";
    case util::Replace_file_failure::Step::Write:
    case util::Replace_file_failure::Step::Timed_out:
        return "cannot write it";
    case util::Replace_file_failure::Step::Replace:
        return "cannot replace it";
    case util::Replace_file_failure::Step::Not_regular:
        return "refusing to write credentials into it";
    }
    return "cannot write it";
}

} // namespace

std::vector<Unreadable_credentials_entry>
read_credentials_file(const std::filesystem::path& file, Credentials_manager& store,
                      const ext::openssl::crypto::Secret_protector& protector)
{
    const pt::ptree root = util::read_json_tree_file(file);
    std::vector<Unreadable_credentials_entry> unreadable;
    const auto credentials = root.get_child_optional("credentials");
    if (!credentials)
        return unreadable;
    for (const auto& [key, entry] : *credentials)
    {
        const auto uuid = last_member(entry, "uuid");
        const auto username = last_member(entry, "username");
        const auto sealed = last_member(entry, protected_password_key);
        const auto clear = last_member(entry, "password");
        if (!uuid || !username || (!sealed && !clear))
            continue;
        Credentials_manager_record record{last_member(entry, "url"), *username, {}};
        const Credentials_uuid id = parse_uuid(*uuid);
        if (sealed)
        {
            try
            {
                record.password = protector.unprotect(*sealed);
            }
            catch (const ext::openssl::crypto::Secret_protection_failure& e)
            {
                Unreadable_credentials_entry kept{uuid_text(id), e.message().str(), {}};
                for (const auto& [name, member] : entry)
                    kept.members.emplace_back(name, member.data());
                unreadable.push_back(std::move(kept));
                continue;
            }
        }
        else
            record.password = *clear;
        store.insert(id, std::move(record));
    }
    return unreadable;
}

std::string credentials_file_text(const Credentials_manager& store,
                                  const ext::openssl::crypto::Secret_protector& protector,
                                  const Unreadable_credentials_entries& kept)
{
    // Every entry under its UUID, the store's records and the kept ones.
    std::map<Credentials_uuid, pt::ptree> entries;
    for (const auto& [uuid, record] : store.records())
    {
        pt::ptree entry;
        entry.put("uuid", uuid_text(uuid));
        if (record.url)
            entry.put("url", *record.url);
        entry.put("username", record.username);
        entry.put(protected_password_key, protector.protect(record.password));
        entries.emplace(uuid, std::move(entry));
    }
    for (const auto& unreadable : kept)
    {
        pt::ptree entry;
        // Member by member: put() would read a dot in a name as a path.
        for (const auto& [name, value] : unreadable.members)
            entry.push_back({name, pt::ptree(value)});
        entries.emplace(parse_uuid(unreadable.uuid), std::move(entry));
    }
    pt::ptree root;
    if (entries.empty())
        root.put("credentials", "");
    else
    {
        pt::ptree& list = root.put_child("credentials", pt::ptree());
        for (auto& [uuid, entry] : entries)
            list.push_back({"", std::move(entry)});
    }
    std::ostringstream text;
    pt::write_json(text, root, true);
    return text.str();
}

void write_credentials_text(const std::filesystem::path& file, const std::string& text)
{
    // Credentials go into a file of their own, never into a device or FIFO
    // that someone else reads.
    if (const auto failure =
            util::replace_file(file, text, util::Replaced_mode::Owner_only, util::Special_target::Refuse))
        throw std::runtime_error(file.string() + ": " + step_text(failure->step) + ": " +
                                 util::failure_reason(*failure));
}

void write_credentials_file(const Credentials_manager& store, const std::filesystem::path& file,
                            const ext::openssl::crypto::Secret_protector& protector,
                            const Unreadable_credentials_entries& kept)
{
    write_credentials_text(file, credentials_file_text(store, protector, kept));
}

} // namespace keldo::auth
