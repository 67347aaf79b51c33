#include "code_block_shared_library.h"

#include "code_block_exceptions.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/dll/library_load_lock.h"
#include "keldo/log/logger.h"
#include "keldo/util/regular_file.h"

#include <boost/dll/library_info.hpp>
#include <boost/filesystem/operations.hpp>

namespace keldo::xtn::code
{

namespace
{

Message_text binding_line(const std::string& prefix, const std::string& path, const std::string& text)
{
    return log::join_with_colon(prefix,
                                log::join_with_colon(format("Shared library '%s'", path).str(), text).str());
}

template <typename Function> Function find(const boost::dll::shared_library& library, const char* name)
{
    if (!library.has(name))
        return nullptr;
    return library.get<std::remove_pointer_t<Function>>(name);
}

} // namespace

std::shared_ptr<boost::dll::shared_library> load_shared_library(const std::string& prefix,
                                                                const boost::filesystem::path& path)
{
    const std::string text = path.string();
    if (!boost::filesystem::is_regular_file(path))
    {
        KELDO_LOG(Error, binding_line(prefix, text, "Shared library is not a regular file."));
        return {};
    }
    if (path.extension().string() != shared_library_extension)
    {
        KELDO_LOG(
            Error,
            binding_line(
                prefix, text,
                format("Shared library does not have the '%s' extension.", shared_library_extension).str()));
        return {};
    }
    // Held open while the library loads; what is no regular file by then
    // (swapped for a FIFO since it was looked at) is refused without waiting.
    util::Regular_file_stream stream;
    stream.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    stream.open(path.string(), std::ios::binary);
    boost::dll::library_info info(path, true);
    KELDO_LOG(Debug, binding_line(prefix, text, "Loading shared library."));
    std::shared_ptr<boost::dll::shared_library> library;
    {
        const auto loading = ext::bst::dll::lock_library_loads();
        library = std::make_shared<boost::dll::shared_library>(boost::filesystem::absolute(path),
                                                               boost::dll::load_mode::default_mode);
    }
    stream.close();
    // The library's code runs inside this process: every load is on record.
    KELDO_LOG(Info, binding_line(prefix, library->location().string(), "Loaded shared library."));
    return library;
}

Code_block_shared_library::Code_block_shared_library(std::string prefix, const boost::filesystem::path& path)
    : prefix_(std::move(prefix))
{
    library_ = load_shared_library(prefix_, path);
    if (!library_)
        throw Invalid_pointer();
    location_ = library_->location().string();

    get_version_ = find<Keldo_code_block_get_version_function>(*library_, "keldo_code_block_get_version");
    if (!get_version_)
        throw Missing_mandatory_code_block_shared_library_function("keldo_code_block_get_version", location_);
    std::uint32_t version = 0;
    if (get_version(&version) < 0)
    {
        log_error("Error getting version.");
        throw Code_block_shared_library_version_error(location_);
    }
    if (version != KELDO_CODE_BLOCK_VERSION)
    {
        const std::string required = std::to_string(KELDO_CODE_BLOCK_VERSION);
        log_error(format("Shared library has version %s, but version %s is required.",
                         std::to_string(version), required)
                      .str());
        throw Bad_code_block_shared_library_version(location_, std::to_string(version), required);
    }
    get_discovery_info_ =
        find<Keldo_code_block_get_discovery_info_function>(*library_, "keldo_code_block_get_discovery_info");
    const auto mandatory = [this](auto& function, const char* name)
    {
        function = find<std::remove_reference_t<decltype(function)>>(*library_, name);
        if (!function)
            throw Missing_mandatory_code_block_shared_library_function(name, location_);
    };
    mandatory(open_, "keldo_code_block_open");
    mandatory(close_, "keldo_code_block_close");
    mandatory(write_, "keldo_code_block_write");
    mandatory(read_, "keldo_code_block_read");
}

std::int32_t Code_block_shared_library::checked(const char* function, std::int32_t result) const
{
    if (result < 0)
        log_error(format("Function '%s' returned error code %s.", function, std::to_string(result)).str());
    return result;
}

std::int32_t Code_block_shared_library::get_version(std::uint32_t* version) const
{
    return checked("keldo_code_block_get_version", get_version_(version));
}

std::int32_t Code_block_shared_library::get_discovery_info(Keldo_code_block_discovery_info** info) const
{
    if (!get_discovery_info_)
        throw Invalid_pointer();
    *info = nullptr;
    return checked("keldo_code_block_get_discovery_info", get_discovery_info_(info));
}

std::int32_t Code_block_shared_library::open(Keldo_code_block_context* context) const
{
    return checked("keldo_code_block_open", open_(context, &context->user_context));
}

std::int32_t Code_block_shared_library::close(Keldo_code_block_context* context) const
{
    return checked("keldo_code_block_close", close_(context));
}

std::int32_t Code_block_shared_library::write(Keldo_code_block_context* context,
                                              Keldo_code_block_data* data) const
{
    return checked("keldo_code_block_write", write_(context, data));
}

std::int32_t Code_block_shared_library::read(Keldo_code_block_context* context,
                                             Keldo_code_block_data** data) const
{
    *data = nullptr;
    return checked("keldo_code_block_read", read_(context, data));
}

std::string Code_block_shared_library::location() const
{
    return location_;
}

void Code_block_shared_library::log_error(const std::string& text) const
{
    KELDO_LOG(Error, binding_line(prefix_, location_, text));
}

} // namespace keldo::xtn::code
