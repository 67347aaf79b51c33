/*
 * Moves whole JPEG streams between files and memory without looking at their contents. Reading
 * copies the file into a malloc buffer that the returned Image owns; writing hands the image's
 * bytes to util::replace_file. Failures of either helper become exceptions that name the path,
 * except a file too large for Image's 32-bit size, which throws Bad_cast_to.
 */
#include "keldo/ext/jpeg/image_file.h"

#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"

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

[[noreturn]] void fail(const char* what, const std::filesystem::path& path)
{
    throw Jpeg_file_error(Message_text(std::string(what) + ": " + path.string(), false));
}

} // namespace

Image read_image_file(const std::filesystem::path& path)
{
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    // Only a regular file is read (a FIFO would hold the reader, a device
    // fill its memory); one that is too large is refused before its bytes
    // are read.
    const auto file = util::read_file(path, largest);
    // Tested before the general failure, which would otherwise turn it into a Jpeg_file_error.
    if (file.failure && file.failure->kind == util::File_read_failure::Kind::Too_large)
        throw Bad_cast_to();
    if (file.failure)
        fail("Unable to open file", path);
    const std::string& bytes = file.bytes;
    // malloc(0) may return null, which the next check would take for exhausted memory, so an empty
    // file gets one byte and an Image of size 0.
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
    // fail never returns, so no case runs on into the next.
    switch (failure->step)
    {
    case Step::Create:
        fail("Unable to open file", path);
    case Step::Write:
    case Step::Timed_out:
        fail("Unable to write file", path);
    case Step::Replace:
    case Step::Not_regular:
        fail("Unable to close file", path);
    }
}

} // namespace keldo::ext::jpeg
