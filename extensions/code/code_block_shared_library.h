// The host's binding of one Code Block library file: the checked load, the
// version check, the six functions and call wrappers that log failures.
#pragma once

#include "Keldo_code_block.h"

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::xtn::code
{

// The file suffix of a Code Block library on this platform.
inline constexpr const char* shared_library_extension = ".so";

// Checks that the path names a regular file with the library suffix that is a
// native binary, then loads it. A refused path gives an empty handle after an
// Error line; an unreadable file or a file of another format throws the
// library-information reader's exception, a refused load Boost's system error.
std::shared_ptr<boost::dll::shared_library> load_shared_library(const std::string& prefix,
                                                                const boost::filesystem::path& path);

class Code_block_shared_library
{
  public:
    // Loads and binds the library, or throws (see the exceptions of the extension).
    Code_block_shared_library(std::string prefix, const boost::filesystem::path& path);

    std::int32_t get_version(std::uint32_t* version) const;
    bool has_discovery_info() const { return get_discovery_info_ != nullptr; }
    // Only when has_discovery_info().
    std::int32_t get_discovery_info(Keldo_code_block_discovery_info** info) const;
    std::int32_t open(Keldo_code_block_context* context) const;
    std::int32_t close(Keldo_code_block_context* context) const;
    std::int32_t write(Keldo_code_block_context* context, Keldo_code_block_data* data) const;
    std::int32_t read(Keldo_code_block_context* context, Keldo_code_block_data** data) const;

    // The loaded module's full path as the system reports it.
    std::string location() const;
    // Logs an Error line "prefix: Shared library 'module': text".
    void log_error(const std::string& text) const;
    const std::string& prefix() const { return prefix_; }

  private:
    std::int32_t checked(const char* function, std::int32_t result) const;

    std::string prefix_;
    std::shared_ptr<boost::dll::shared_library> library_;
    std::string location_;
    Keldo_code_block_get_version_function get_version_ = nullptr;
    Keldo_code_block_get_discovery_info_function get_discovery_info_ = nullptr;
    Keldo_code_block_open_function open_ = nullptr;
    Keldo_code_block_close_function close_ = nullptr;
    Keldo_code_block_write_function write_ = nullptr;
    Keldo_code_block_read_function read_ = nullptr;
};

} // namespace keldo::xtn::code
