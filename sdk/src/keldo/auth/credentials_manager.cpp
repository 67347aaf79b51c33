#include "keldo/auth/credentials_manager.h"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <istream>
#include <stdexcept>

namespace keldo::auth
{

Credentials_manager_record read_credentials_manager_record(const std::string& word)
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;)
    {
        const auto colon = word.find(':', begin);
        parts.push_back(word.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos)
            break;
        begin = word.find_first_not_of(':', colon);
        if (begin == std::string::npos)
        {
            parts.emplace_back();
            break;
        }
    }
    if (parts.size() < 2)
        throw Invalid_credentials_manager_record_string(word);
    Credentials_manager_record record;
    record.password = parts.back();
    record.username = parts[parts.size() - 2];
    if (parts.size() > 2)
    {
        std::string url = parts.front();
        for (std::size_t i = 1; i + 2 < parts.size(); ++i)
            url += ":" + parts[i];
        record.url = std::move(url);
    }
    return record;
}

std::istream& operator>>(std::istream& in, Credentials_manager_record& record)
{
    std::string word;
    in >> word;
    record = read_credentials_manager_record(word);
    return in;
}

std::string uuid_text(const Credentials_uuid& uuid)
{
    return boost::uuids::to_string(uuid);
}

Credentials_uuid parse_uuid(const std::string& text)
{
    return boost::uuids::string_generator()(text);
}

Credentials_manager::Credentials_manager() : generator_(std::random_device()()) {}

Credentials_uuid Credentials_manager::draw_uuid()
{
    Credentials_uuid uuid;
    std::uniform_int_distribution<std::uint32_t> words;
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < uuid.size(); ++i)
    {
        if (i % 4 == 0)
            word = words(generator_);
        uuid.data[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
    }
    uuid.data[8] = static_cast<std::uint8_t>((uuid.data[8] & 0x3F) | 0x80);
    uuid.data[6] = static_cast<std::uint8_t>((uuid.data[6] & 0x0F) | 0x40);
    return uuid;
}

Credentials_uuid Credentials_manager::add(Credentials_manager_record record)
{
    const Credentials_uuid uuid = draw_uuid();
    insert(uuid, std::move(record));
    return uuid;
}

void Credentials_manager::insert(const Credentials_uuid& uuid, Credentials_manager_record record)
{
    if (!records_.emplace(uuid, std::move(record)).second)
        throw cntr::Map_insertion_failure();
}

bool Credentials_manager::remove(const Credentials_uuid& uuid)
{
    return records_.erase(uuid) != 0;
}

Credentials_manager_record& Credentials_manager::at(const Credentials_uuid& uuid)
{
    const auto found = records_.find(uuid);
    if (found == records_.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

const Credentials_manager_record& Credentials_manager::at(const Credentials_uuid& uuid) const
{
    return const_cast<Credentials_manager*>(this)->at(uuid);
}

std::vector<std::pair<std::string, std::string>>
Credentials_manager::credentials_matching(const Url_predicate& accepts) const
{
    std::vector<std::pair<std::string, std::string>> matching;
    for (const auto& [uuid, record] : records_)
        if (!record.url || accepts(*record.url))
            matching.emplace_back(record.username, record.password);
    return matching;
}

} // namespace keldo::auth
