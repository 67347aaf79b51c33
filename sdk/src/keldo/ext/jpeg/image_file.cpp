#include "keldo/ext/jpeg/image_file.h"

#include "keldo/util/replace_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace keldo::ext::jpeg
{
namespace
{

constexpr std::size_t block_size = 4096;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path)
{
    throw Jpeg_file_error(Message_text(std::string(what) + ": " + path.string(), false));
}

} // namespace

Image read_image_file(const std::filesystem::path& path)
{
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        fail("Unable to open file", path);
    // A file that says it is too large is refused before its bytes are read.
    struct stat status = {};
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
        std::uint64_t(status.st_size) > largest)
        throw Bad_cast_to();
    std::string bytes;
    char block[block_size];
    for (;;)
    {
        const std::size_t read = std::fread(block, 1, block_size, file.get());
        bytes.append(block, read);
        if (bytes.size() > largest)
            throw Bad_cast_to();
        if (read < block_size)
            break;
    }
    if (std::fclose(file.release()) != 0)
        fail("Unable to close file", path);
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buffer)
        throw std::bad_alloc();
    std::memcpy(buffer, bytes.data(), bytes.size());
    return Image(buffer, static_cast<std::uint32_t>(bytes.size()));
}

void write_image_file(const Image& image, const std::filesystem::path& path)
{
    using Step = util::Replace_file_failure::Step;
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    const auto failure = util::replace_file(path, bytes, util::Replaced_mode::Keep_existing_or_umask);
    if (!failure)
        return;
    switch (failure->step)
    {
    case Step::Create:
        fail("Unable to open file", path);
    case Step::Write:
        fail("Unable to write file", path);
    case Step::Replace:
    case Step::Not_regular:
        fail("Unable to close file", path);
    }
}

} // namespace keldo::ext::jpeg
