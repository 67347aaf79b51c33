// The Ladybug library without OpenCV's image codecs in the process (this
// program links only the Ladybug library): they are mapped for the first
// image saved, and the file is written as before.
#include "keldo/ext/pgr/sim/ladybug.h"

#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

#include <link.h>

namespace
{

// Matches the start of the file name of each loaded object, so a version suffix after ".so" does
// not matter and the folder is ignored.
bool library_named(const std::string& prefix)
{
    struct Search
    {
        const std::string* prefix;
        bool found;
    } search{&prefix, false};
    // The callback is a plain C function pointer, so the lambda cannot capture; the prefix and the
    // result travel through the data argument.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            auto* wanted = static_cast<Search*>(data);
            if (info->dlpi_name &&
                std::filesystem::path(info->dlpi_name).filename().string().rfind(*wanted->prefix, 0) == 0)
                wanted->found = true;
            // Zero lets the walk go on; any other value would end it.
            return 0;
        },
        &search);
    return search.found;
}

TEST(Ladybug_image_files, the_image_codecs_are_mapped_for_the_first_saved_image)
{
    LadybugContext context = nullptr;
    ASSERT_EQ(ladybugCreateContext(&context), LADYBUG_OK);
    // Without this check before the save, the later one could not show that saving is what mapped
    // the library.
    EXPECT_FALSE(library_named("libopencv_imgcodecs.so"));
    EXPECT_FALSE(library_named("libkeldo_ladybug_image_files.so"));

    cv::Mat bgr(24, 40, CV_8UC3, cv::Scalar(30, 120, 220));
    LadybugProcessedImage image{};
    image.uiCols = 40;
    image.uiRows = 24;
    image.pixelFormat = LADYBUG_BGR;
    image.pData = bgr.data;
    const keldo::test::Temporary_folder folder;
    const auto path = (folder.path() / "a.jpg").string();
    EXPECT_EQ(ladybugSaveImage(context, &image, path.c_str(), LADYBUG_FILEFORMAT_JPG, false), LADYBUG_OK);
    // A JPEG file starts with the bytes ff d8.
    EXPECT_EQ(keldo::test::file_text(path).substr(0, 2), "\xff\xd8");
    EXPECT_TRUE(library_named("libopencv_imgcodecs.so"));
    ladybugDestroyContext(&context);
}

} // namespace
