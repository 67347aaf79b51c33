// The JPEG header reader: pictures made by cjpeg and ffmpeg (colour,
// greyscale, PNG), a CMYK picture encoded by libjpeg, cut pictures, and the
// colour-space table.
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <sys/mman.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::ext::jpeg
{
namespace
{

namespace fs = std::filesystem;

// The pictures, made once for the whole program.
struct Samples
{
    // The order matters: cjpeg reads the ppm that ffmpeg writes first, and the pictures are read
    // back once all the tools have finished. The strings then hold the bytes, and tests need no
    // file access.
    Samples()
    {
        const fs::path f = folder.path();
        const std::string ppm = (f / "picture.ppm").string();
        run("ffmpeg -v error -f lavfi -i testsrc=size=640x480 -frames:v 1 -y '" + ppm + "'");
        run("cjpeg -quality 80 '" + ppm + "' > '" + (f / "colour.jpg").string() + "'");
        run("cjpeg -grayscale '" + ppm + "' > '" + (f / "grey.jpg").string() + "'");
        run("ffmpeg -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 -y '" + (f / "picture.png").string() +
            "'");
        colour = test::read_file(f / "colour.jpg");
        grey = test::read_file(f / "grey.jpg");
        png = test::read_file(f / "picture.png");
        cmyk = encode_cmyk(32, 16);
    }

    static void run(const std::string& command)
    {
        // A tool that is missing or fails ends the setup with its command line in the exception,
        // so no test runs on an absent picture.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    // libjpeg writes CMYK only from CMYK samples (cjpeg reads none).
    static std::string encode_cmyk(int width, int height)
    {
        jpeg_compress_struct compress{};
        jpeg_error_mgr errors{};
        // The error manager has to be in place before jpeg_create_compress, which may already
        // report errors through it.
        compress.err = jpeg_std_error(&errors);
        jpeg_create_compress(&compress);
        // A null pointer with size 0 makes jpeg_mem_dest allocate the buffer itself. It can move
        // while it grows, so both values are valid only after jpeg_finish_compress.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&compress, &out, &size);
        compress.image_width = static_cast<JDIMENSION>(width);
        compress.image_height = static_cast<JDIMENSION>(height);
        compress.input_components = 4;
        compress.in_color_space = JCS_CMYK;
        // The defaults depend on the input colour space, so in_color_space must be set before this
        // call.
        jpeg_set_defaults(&compress);
        jpeg_start_compress(&compress, TRUE);
        std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4, 0x40);
        // jpeg_write_scanlines advances next_scanline, which ends the loop; the same flat row
        // serves for all the lines.
        while (compress.next_scanline < compress.image_height)
        {
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&compress, rows, 1);
        }
        jpeg_finish_compress(&compress);
        std::string bytes(reinterpret_cast<const char*>(out), size);
        jpeg_destroy_compress(&compress);
        // The buffer belongs to the caller: jpeg_destroy_compress does not release it, and its
        // bytes were copied before.
        std::free(out);
        return bytes;
    }

    test::Temporary_folder folder;
    std::string colour, grey, png, cmyk;
};

const Samples& samples()
{
    static const Samples made;
    return made;
}

// The length of the picture up to the end of its first scan header (the
// SOS marker segment): everything a header read needs.
std::size_t header_end(const std::string& jpeg)
{
    const auto at = jpeg.find("\xff\xda");
    if (at == std::string::npos)
        throw std::runtime_error("no scan");
    // The length is big-endian and counts its own two bytes but not the marker. For a scan of
    // three components it is 12, so the result is at + 14. The casts keep bytes above 0x7f from
    // being sign-extended.
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                        static_cast<unsigned char>(jpeg[at + 3]);
    return at + 2 + length;
}

TEST(Jpeg_header, gives_size_colour_space_and_pixel_format)
{
    struct Case
    {
        const char* what;
        const std::string& bytes;
        std::int32_t width, height;
        Color_space space;
        std::int32_t pixel_format;
    };
    const Samples& s = samples();
    // The colour space is the one stored in the file, so the colour picture is Ycbcr and not Rgb.
    // A space without a pixel format gives -1, as CMYK does here.
    const Case cases[] = {
        {"colour", s.colour, 640, 480, Color_space::Ycbcr, 7},
        {"greyscale", s.grey, 640, 480, Color_space::Grayscale, 8},
        {"CMYK", s.cmyk, 32, 16, Color_space::Cmyk, -1},
    };
    for (const auto& c : cases)
    {
        Image_info info;
        // The function returns the very object it was given, not a copy.
        EXPECT_EQ(&read_jpeg_header(info, c.bytes), &info);
        EXPECT_EQ(info.width, c.width) << c.what;
        EXPECT_EQ(info.height, c.height) << c.what;
        EXPECT_EQ(info.color_space, c.space) << c.what;
        EXPECT_EQ(info.pixel_format(), c.pixel_format) << c.what;
    }
}

TEST(Jpeg_header, refuses_what_is_no_complete_jpeg_header_with_libjpegs_text)
{
    const Samples& s = samples();
    const std::size_t end = header_end(s.colour);
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* text;
    };
    // The last case is a start-of-image marker directly followed by the end-of-image marker:
    // well-formed, but with no frame in it. The one before loses everything from the scan marker
    // on, although its size was already readable.
    const Case cases[] = {
        {"empty", "", "keldo::ext::jpeg: Empty input file"},
        {"a PNG", s.png, "keldo::ext::jpeg: Not a JPEG file: starts with 0x89 0x50"},
        {"cut before the scan", s.colour.substr(0, s.colour.find("\xff\xda")),
         "keldo::ext::jpeg: Invalid JPEG file structure: missing SOS marker"},
        {"tables only", s.colour.substr(0, 2) + "\xff\xd9",
         "keldo::ext::jpeg: JPEG datastream contains no image"},
    };
    for (const auto& c : cases)
    {
        Image_info info;
        try
        {
            read_jpeg_header(info, c.bytes);
            ADD_FAILURE() << c.what << " read";
        }
        catch (const Jpeg_decoding_error& e)
        {
            EXPECT_STREQ(e.what(), c.text) << c.what;
        }
    }
    // A picture cut after its header still has one.
    Image_info cut;
    // Ten bytes of scan data follow the header here, far too few for the picture, yet a header
    // read does not depend on them.
    read_jpeg_header(cut, s.colour.substr(0, end + 10));
    EXPECT_EQ(cut.width, 640);
    EXPECT_EQ(cut.color_space, Color_space::Ycbcr);
}

// The failure in the middle must leave the decoder ready, and the next read must replace what the
// greyscale picture put into info.
TEST(Jpeg_header, one_decoder_reads_header_after_header_and_after_a_failure)
{
    const Samples& s = samples();
    Memory_decoder decoder;
    Image_info info;
    decoder.read_header(info, s.grey);
    EXPECT_EQ(info.color_space, Color_space::Grayscale);
    EXPECT_THROW(decoder.read_header(info, s.png), Jpeg_decoding_error);
    decoder.read_header(info, s.cmyk);
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.color_space, Color_space::Cmyk);
}

TEST(Jpeg_header, a_buffer_of_four_gibibytes_is_refused_before_it_is_read)
{
    const std::size_t size = std::size_t{1} << 32;
    // The pages are mapped without read access, so touching even one byte would end the program
    // with a signal. MAP_NORESERVE avoids reserving 4 GiB. The size, 2^32, would become 0 if it
    // were cut to 32 bits and would look like an empty input.
    void* const mapped = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    Image_info info;
    EXPECT_THROW(read_jpeg_header(info, std::string_view(static_cast<const char*>(mapped), size)),
                 keldo::Bad_cast_to);
    ::munmap(mapped, size);
}

TEST(Jpeg_color_spaces, pair_libjpegs_six_spaces_and_know_their_components)
{
    struct Case
    {
        std::int32_t libjpeg;
        Color_space space;
        std::int32_t components;
        std::int32_t pixel_format;
    };
    // Unknown has no components and no pixel format. The two spaces with four components have no
    // pixel format either.
    const Case cases[] = {
        {JCS_UNKNOWN, Color_space::Unknown, 0, -1}, {JCS_GRAYSCALE, Color_space::Grayscale, 1, 8},
        {JCS_RGB, Color_space::Rgb, 3, 2},          {JCS_YCbCr, Color_space::Ycbcr, 3, 7},
        {JCS_CMYK, Color_space::Cmyk, 4, -1},       {JCS_YCCK, Color_space::Ycck, 4, -1},
    };
    for (const auto& c : cases)
    {
        // The table is read in both directions, second() from libjpeg's value and first() from
        // ours, so a wrong pair shows whichever way it is used.
        EXPECT_EQ(jpeg_color_spaces().second(c.libjpeg), c.space) << c.libjpeg;
        EXPECT_EQ(jpeg_color_spaces().first(c.space), c.libjpeg) << c.libjpeg;
        EXPECT_EQ(color_space_components(c.space), c.components) << c.libjpeg;
        EXPECT_EQ((Image_info{1, 1, c.space}.pixel_format()), c.pixel_format) << c.libjpeg;
    }
    // Together with the six cases above, the count shows that the table has no further entries.
    EXPECT_EQ(jpeg_color_spaces().size(), 6u);
    // libjpeg's other spaces (its extended RGB orders) have no entry.
    EXPECT_THROW(jpeg_color_spaces().second(JCS_EXT_RGB), std::out_of_range);
    // A value outside the enumeration gives 0 components here, while the table lookup above
    // throws.
    EXPECT_EQ(color_space_components(static_cast<Color_space>(JCS_EXT_RGB)), 0);
}

} // namespace
} // namespace keldo::ext::jpeg
