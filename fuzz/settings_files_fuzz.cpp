// Arbitrary bytes as the files the service and the GUI read back at start:
// the first byte picks the reader. 0: the presentation layer's settings file
// (read or refused, never a crash); 1: the credentials store's file (records
// inserted, entries that do not open kept, or the reader's error), written
// back as the store would write it; 2: a GUI document's JSON overlay on a
// parent document. The files live in a temporary folder of the harness.
#include "keldo/auth/credentials_file.h"
#include "keldo/auth/credentials_manager.h"
#include "keldo/ext/openssl/crypto/secret_protector.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/settings_manager.h"

#include <boost/log/core.hpp>
#include <boost/property_tree/ptree.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace
{

const fs::path& folder()
{
    static const fs::path path = []
    {
        const auto made = fs::temp_directory_path() / ("keldo-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return path;
}

void write(const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        boost::log::core::get()->set_logging_enabled(false);
        std::cout.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    switch (data[0] % 3)
    {
    case 0:
    {
        const fs::path file = folder() / "settings.json";
        write(file, data + 1, size - 1);
        (void)keldo::lyr::prs::Settings_manager::read_settings_file(file);
        break;
    }
    case 1:
    {
        static const keldo::ext::openssl::crypto::Secret_protector protector(folder() / "secret.key");
        const fs::path file = folder() / "credentials.json";
        write(file, data + 1, size - 1);
        keldo::auth::Credentials_manager store;
        try
        {
            const auto kept = keldo::auth::read_credentials_file(file, store, protector);
            (void)keldo::auth::credentials_file_text(store, protector, kept);
        }
        catch (const std::exception&)
        {
            // The JSON reader's error, a malformed UUID or one taken twice.
        }
        break;
    }
    default:
    {
        static const keldo::lyr::prs::Document parent = keldo::lyr::prs::new_document();
        try
        {
            (void)keldo::lyr::prs::child_from_json(parent,
                                                   std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        }
        catch (const std::exception&)
        {
        }
        break;
    }
    }
    return 0;
}
