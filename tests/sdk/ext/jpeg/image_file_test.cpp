// JPEG image files written whole: a FIFO or a device node given as the file
// is written in place and stays what it is; a regular or missing file is
// replaced with the image's bytes.
#include "keldo/ext/jpeg/image_file.h"

#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace keldo::test
{
namespace
{

ext::jpeg::Image image_of(const std::string& bytes)
{
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    return ext::jpeg::Image(buffer, static_cast<std::uint32_t>(bytes.size()));
}

TEST(Jpeg_image_file, a_fifo_or_device_is_written_in_place_and_a_regular_file_replaced)
{
    const std::string bytes = "\xFF\xD8 picture \xFF\xD9";
    for (const Target_kind kind : all_target_kinds)
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind, "frame.jpg");
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        ext::jpeg::write_image_file(image_of(bytes), target.path());
        EXPECT_TRUE(target.holds(bytes));
    }
}

} // namespace
} // namespace keldo::test
