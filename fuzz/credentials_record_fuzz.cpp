// Any word to the "[URL:]username:password" reader of add-credentials: it is
// read or refused with Invalid_credentials_manager_record_string, the user
// name and the password never hold a colon, and what was read is no longer
// than the word.
#include "keldo/auth/credentials_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string word(reinterpret_cast<const char*>(data), size);
    try
    {
        const auto record = keldo::auth::read_credentials_manager_record(word);
        if (record.username.find(':') != std::string::npos || record.password.find(':') != std::string::npos)
            std::abort();
        const std::size_t url_size = record.url ? record.url->size() : 0;
        if (url_size + record.username.size() + record.password.size() > word.size())
            std::abort();
    }
    catch (const keldo::auth::Invalid_credentials_manager_record_string&)
    {
    }
    return 0;
}
