// The JPEG codec: encoding with qualities and colour spaces, decoding the
// pictures of cjpeg, jpegtran and ffmpeg to djpeg's pixels, scales, regions,
// refused input and the reuse of one coder after it, and whole files.
#include "keldo/ext/jpeg/image_file.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"

#include "support/address_space.h"
#include "support/data/jpeg_markers.h"
#include "support/data/jpeg_samples.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace keldo::ext::jpeg
{
namespace
{

namespace fs = std::filesystem;

// The samples are built on the first call and live until the program ends, so a test may keep
// references into them, as the case tables below do.
const test::Jpeg_samples& samples()
{
    static const test::Jpeg_samples made;
    return made;
}

// The copy carries its length, so comparing two of these strings covers size and content, zero
// bytes included.
std::string pixels_of(const Raw_image& image)
{
    return std::string(reinterpret_cast<const char*>(image.data()), image.byte_size());
}

std::string bytes_of(const Image& image)
{
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// The memcpy takes byte_size() bytes from the samples, so they must be packed Rgb rows without
// padding: width * 3 bytes each, as the region test confirms with 9 bytes for a width of 3.
Raw_image source_image()
{
    const auto& source = samples().source();
    Raw_image image(Image_format{source.width, source.height, Color_space::Rgb});
    std::memcpy(image.data(), source.samples.data(), image.byte_size());
    return image;
}

// The category and the class: libjpeg-turbo's wording is its own.
template <typename Error, typename Call> std::string error_text(const Call& call)
{
    // Only Error is caught. An exception of another type leaves this function and fails the
    // calling test, so the expected class is checked together with the text.
    try
    {
        call();
    }
    catch (const Error& e)
    {
        return e.what();
    }
    // This text lacks the category prefix, so a call that wrongly succeeds also fails a
    // has_category check.
    return "no error";
}

// With a start position of 0, rfind can match only at the very beginning, which makes this a
// "starts with" test.
bool has_category(const std::string& text)
{
    return text.rfind("keldo::ext::jpeg: ", 0) == 0;
}

// One encoder serves all the cases, so the encodes after the loop also show that a refused quality
// leaves it usable.
TEST(Jpeg_encoder, takes_qualities_up_to_100_and_refuses_the_rest)
{
    const Raw_image image = source_image();
    Memory_encoder encoder;
    struct Case
    {
        std::uint32_t quality;
        bool accepted;
    };
    // Both ends of the range are accepted, 0 included. The cast of -1 gives 4294967295, which must
    // be refused as too large and not be taken for a negative number further down.
    const Case cases[] = {
        {0, true}, {75, true}, {100, true}, {101, false}, {static_cast<std::uint32_t>(-1), false}};
    for (const auto& c : cases)
    {
        if (c.accepted)
        {
            // The quality goes in by pointer because a null pointer has a meaning of its own: the
            // default, checked after the loop.
            EXPECT_GT(encoder.encode(image, &c.quality).size(), 0u) << c.quality;
        }
        else
        {
            EXPECT_EQ(error_text<Jpeg_encoding_error>([&] { encoder.encode(image, &c.quality); }),
                      "keldo::ext::jpeg: JPEG encoding error: invalid quality")
                << c.quality;
        }
    }
    // No quality is libjpeg's default, 75.
    const std::uint32_t default_quality = 75;
    // Whole files are compared, so a default that differed from 75 would show even if the sizes
    // happened to agree.
    EXPECT_EQ(bytes_of(encoder.encode(image, nullptr)), bytes_of(encoder.encode(image, &default_quality)));
}

// Rgb input is stored as Ycbcr and comes back from the decoder as Rgb, while greyscale stays
// greyscale throughout. The header is therefore compared with its own expected space and the
// decoded picture with the input's.
TEST(Jpeg_encoder, writes_the_header_libjpeg_chose_and_djpeg_decodes_it_to_our_decoders_pixels)
{
    const Raw_image colour = source_image();
    // The height of 30 is no multiple of the 8 x 8 JPEG block: 3 * 8 + 6, so the last row of
    // blocks is only partly covered by the picture.
    Raw_image grey(Image_format{40, 30, Color_space::Grayscale});
    // The cast wraps modulo 256: i = 36 gives 252 and i = 37 gives 259 - 256 = 3, so the picture
    // has ramps with sharp drops.
    for (std::size_t i = 0; i < grey.byte_size(); ++i)
        grey.data()[i] = static_cast<unsigned char>(i * 7);
    struct Case
    {
        // A reference, so the images must outlive the table; both are locals declared before it.
        const Raw_image& image;
        Color_space header;
    };
    const Case cases[] = {{colour, Color_space::Ycbcr}, {grey, Color_space::Grayscale}};
    Memory_decoder decoder;
    for (const auto& c : cases)
    {
        const std::uint32_t quality = 90;
        const Image encoded = encode(c.image, &quality);
        // This has to be an ASSERT, since the next statement dereferences the header.
        ASSERT_TRUE(encoded.header());
        EXPECT_EQ(*encoded.header(),
                  (Image_format{c.image.format().width, c.image.format().height, c.header}));
        const Raw_image decoded = decoder.decode(encoded.data(), encoded.size());
        EXPECT_EQ(decoded.format().color_space, c.image.format().color_space);
        // The reference comes from the same encoded bytes, not from the source image: JPEG loses
        // detail, so only two decodes of one file can be expected to agree exactly.
        const auto reference = samples().djpeg(bytes_of(encoded));
        EXPECT_EQ(reference.width, decoded.format().width);
        // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the message when the
        // pictures differ.
        EXPECT_TRUE(pixels_of(decoded) == reference.samples);
    }
}

// The refusal happens inside an encode, so the same encoder must come out of it ready for the next
// image. The text is checked for its category only, because the rest is libjpeg's.
TEST(Jpeg_encoder, refuses_a_colour_space_libjpeg_cannot_take_and_encodes_the_next_image)
{
    Memory_encoder encoder;
    const Raw_image unknown(Image_format{8, 8, Color_space::Unknown});
    const std::string text = error_text<Jpeg_encoding_error>([&] { encoder.encode(unknown, nullptr); });
    EXPECT_TRUE(has_category(text)) << text;
    EXPECT_GT(encoder.encode(source_image(), nullptr).size(), 0u);
    // A cmyk image is encoded as it is.
    Raw_image cmyk(Image_format{16, 8, Color_space::Cmyk});
    // Only the colour space in the header is checked afterwards, so one flat value for all 16 * 8
    // * 4 = 512 bytes is enough.
    std::memset(cmyk.data(), 0x40, cmyk.byte_size());
    EXPECT_EQ(encoder.encode(cmyk, nullptr).header()->color_space, Color_space::Cmyk);
}

// Without options the decoder gives Rgb for the colour pictures and one channel for the grey one,
// whatever the subsampling or the coding of the scans. One decoder takes them in turn, so state
// kept from a progressive picture would disturb the next.
TEST(Jpeg_decoder, decodes_the_tools_pictures_to_djpegs_pixels)
{
    const auto& s = samples();
    struct Case
    {
        const char* what;
        const std::string& bytes;
        Color_space space;
    };
    const Case cases[] = {
        {"baseline", s.colour, Color_space::Rgb},          {"grey", s.grey, Color_space::Grayscale},
        {"4:2:2", s.subsampled_422, Color_space::Rgb},     {"progressive", s.progressive, Color_space::Rgb},
        {"restart markers", s.restarts, Color_space::Rgb}, {"Motion-JPEG", s.motion_jpeg, Color_space::Rgb},
    };
    Memory_decoder decoder;
    for (const auto& c : cases)
    {
        // The decode must replace what the string holds. If it appended, the nine characters would
        // stay in front of the pixels and the comparison with djpeg would fail.
        std::string pixels = "left over";
        const Image_format format = decoder.decode(c.bytes, pixels);
        EXPECT_EQ(format, (Image_format{64, 48, c.space})) << c.what;
        EXPECT_TRUE(pixels == s.djpeg(c.bytes).samples) << c.what;
    }
}

// The expected pixels come from the same frame with its tables in place, so equality shows that
// the tables filled in are the ones the frame was coded with.
TEST(Jpeg_decoder, gives_a_motion_jpeg_frame_without_huffman_tables_the_standard_ones)
{
    const auto& s = samples();
    // 0xFF 0xC4 is the marker that starts a Huffman table segment. Coded scan data cannot contain
    // the pair by chance, because there a 0xFF byte is followed by a zero or a restart marker.
    ASSERT_EQ(s.motion_jpeg_without_tables.find("\xff\xc4"), std::string::npos);
    ASSERT_LT(s.motion_jpeg_without_tables.size(), s.motion_jpeg.size());
    Memory_decoder decoder;
    std::string with, without;
    // A picture with tables of its own first: they must not stay for the next.
    decoder.decode(s.progressive, with);
    // The frame without tables comes before the complete one. In the other order the tables of
    // motion_jpeg could remain in the decoder and hide that none were supplied.
    decoder.decode(s.motion_jpeg_without_tables, without);
    decoder.decode(s.motion_jpeg, with);
    EXPECT_TRUE(without == with);
}

TEST(Jpeg_decoder, scales_rounding_up_converts_on_request_and_cuts_regions)
{
    const Raw_image source = source_image();
    // Both sides are odd, so halving them leaves a remainder and the direction of rounding becomes
    // visible.
    Raw_image odd(Image_format{63, 47, Color_space::Rgb});
    // The copy goes row by row because the row lengths differ: 63 * 3 = 189 bytes here against 64
    // * 3 = 192 in the source. A single copy would shift each further row by 3 bytes.
    for (std::uint32_t i = 0; i < 47; ++i)
        std::memcpy(odd.row(i), source.row(i), odd.format().row_size());
    const Image encoded = encode(odd, nullptr);
    Memory_decoder decoder;
    Decode_options half;
    half.scale = Scale{1, 2};
    // 63 / 2 = 31.5 and 47 / 2 = 23.5 become 32 and 24. Truncation would give 31 x 23.
    EXPECT_EQ(decoder.decode(encoded.data(), encoded.size(), half).format(),
              (Image_format{32, 24, Color_space::Rgb}));
    Decode_options grey;
    grey.color_space = Color_space::Grayscale;
    const Raw_image grey_image = decoder.decode(encoded.data(), encoded.size(), grey);
    EXPECT_EQ(grey_image.format(), (Image_format{63, 47, Color_space::Grayscale}));
    // One byte per pixel is left after the conversion, 63 * 47 = 2961, with no padding at the row
    // ends.
    EXPECT_EQ(grey_image.byte_size(), 63u * 47u);

    // The region's members are in the order first row, first column, width, height: {1, 2, 3, 4}
    // is 3 pixels wide and 4 high, and starts 2 * 3 = 6 bytes into row 1 of the source.
    const Raw_image region(source, Image_region{1, 2, 3, 4});
    EXPECT_EQ(region.format(), (Image_format{3, 4, Color_space::Rgb}));
    EXPECT_EQ(region.format().row_size(), 9u);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(region.row(i), source.row(1 + i) + 6, 9), 0) << i;
    // For a source of 64 x 48, the first region ends at row 45 + 4 = 49 and the second at column
    // 62 + 3 = 65, each one too far. In the third, 0xffffffff + 2 wraps to 1 in 32 bits, so a
    // check that adds in that width would let it pass.
    const Image_region outside[] = {{45, 0, 1, 4}, {0, 62, 3, 1}, {0xffffffffu, 0, 1, 2}};
    for (const auto& r : outside)
        EXPECT_THROW(Raw_image(source, r), Jpeg_error) << r.first_row << "," << r.first_column;
}

// After each refusal the same decoder must decode a good picture and read its header, which shows
// that no half-finished state survives the error.
TEST(Jpeg_decoder, refuses_what_it_cannot_decode_and_decodes_the_next_image)
{
    const auto& s = samples();
    const std::string& good = s.colour;
    // 0xFF 0xC0 starts the baseline frame header. Six bytes keep the marker (2), the segment
    // length (2), the sample precision (1) and the first of the two height bytes, so the picture's
    // size is cut in half.
    const std::string cut_header = good.substr(0, good.find("\xff\xc0") + 6);
    Decode_options cmyk;
    cmyk.color_space = Color_space::Cmyk;
    Decode_options no_pair;
    // The value 6 has no entry in the colour-space table, so this request must fail on our side
    // before libjpeg could be given a space.
    no_pair.color_space = static_cast<Color_space>(6);
    struct Case
    {
        const char* what;
        // A string of its own and not a reference, because several cases are built from
        // temporaries.
        std::string bytes;
        Decode_options options;
        // Null where the wording is libjpeg's; then only the category and the presence of some
        // further text are checked.
        const char* exact;
    };
    const Case cases[] = {
        {"empty", "", {}, nullptr},
        {"no start-of-image marker", "GIF89a" + good, {}, nullptr},
        {"cut inside its header", cut_header, {}, nullptr},
        {"grey to cmyk", s.grey, cmyk, nullptr},
        {"colour space without pair", good, no_pair, "keldo::ext::jpeg: JPEG decoding error"},
    };
    Memory_decoder decoder;
    for (const auto& c : cases)
    {
        std::string pixels;
        const std::string text =
            error_text<Jpeg_decoding_error>([&] { decoder.decode(c.bytes, pixels, c.options); });
        EXPECT_TRUE(has_category(text)) << c.what << ": " << text;
        // The text must go on after the prefix: a bare category would tell the caller nothing.
        EXPECT_GT(text.size(), std::strlen("keldo::ext::jpeg: ")) << c.what;
        if (c.exact)
        {
            EXPECT_EQ(text, c.exact) << c.what;
        }
        EXPECT_EQ(decoder.decode(good, pixels), (Image_format{64, 48, Color_space::Rgb})) << c.what;
        // The header reports the space stored in the file, Ycbcr, although the decode just before
        // gives Rgb for the same bytes.
        EXPECT_EQ(decoder.read_header(good).color_space, Color_space::Ycbcr) << c.what;
    }
    // Cut inside the scan data: padded, with libjpeg's warning only.
    const std::string cut_scan = good.substr(0, good.size() * 2 / 3);
    const Raw_image padded = decoder.decode(reinterpret_cast<const unsigned char*>(cut_scan.data()),
                                            static_cast<std::uint32_t>(cut_scan.size()));
    EXPECT_EQ(padded.format(), (Image_format{64, 48, Color_space::Rgb}));
}

// How a decode of the bytes ended, in a child whose address space holds 2 GB
// (not under AddressSanitizer, whose shadow memory needs far more): 0 refused
// with Jpeg_decoding_error, 1 out of memory, 2 decoded, 3 another failure.
int decode_in_two_gigabytes(const std::string& bytes)
{
    // The limit is set in a child because it applies to the whole process and, with the hard limit
    // lowered too, an unprivileged process could not raise it again.
    const pid_t child = fork();
    if (child == 0)
    {
#if !defined(__SANITIZE_ADDRESS__)
        // The value is widened before the shift: 2 << 30 is 2147483648, one more than a 32-bit int
        // can hold.
        const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        // The catch-all below leaves this value as it is, so an exception of another type is
        // reported as 3.
        int outcome = 3;
        try
        {
            // Both decode overloads must succeed for the outcome 2; the first exception decides
            // the outcome otherwise.
            Memory_decoder decoder;
            std::string pixels;
            decoder.decode(bytes, pixels);
            const Raw_image image = decoder.decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   std::uint32_t(bytes.size()));
            outcome = 2;
        }
        catch (const Jpeg_decoding_error&)
        {
            outcome = 0;
        }
        catch (const std::bad_alloc&)
        {
            outcome = 1;
        }
        catch (...)
        {
        }
        // Leaving through _Exit skips static destructors and the flushing of stdio buffers. The
        // child holds copies of the parent's, and a normal exit could print the test output a
        // second time.
        std::_Exit(outcome);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the outcomes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Jpeg_decoder, refuses_a_header_declaring_a_picture_beyond_its_limit_before_allocating_for_it)
{
    const std::string& good = samples().colour;
    // 65500 x 65500 in under 2 KB: 12.9 GB of pixels.
    const std::string bomb = test::with_declared_size(good, 65500, 65500);
    ASSERT_LT(bomb.size(), 2000u);
    // An outcome of 1 would mean that the decoder tried to allocate before it checked the declared
    // size.
    EXPECT_EQ(decode_in_two_gigabytes(bomb), 0);
    Memory_decoder decoder;
    std::string pixels;
    // The second decode runs in this process, where the text can be read: it must name both the
    // declared size and the default limit, 400000000 bytes.
    const std::string text = error_text<Jpeg_decoding_error>([&] { decoder.decode(bomb, pixels); });
    EXPECT_NE(text.find("65500 x 65500"), std::string::npos) << text;
    EXPECT_NE(text.find("400000000"), std::string::npos) << text;
    // The next image decodes.
    EXPECT_EQ(decoder.decode(good, pixels), (Image_format{64, 48, Color_space::Rgb}));
    // A limit of the caller's: the declared size, and a scaled output within it.
    Decode_options small;
    // The limit counts bytes of decoded pixels and is inclusive: the picture takes 64 * 48 * 3 =
    // 9216, so 9215 refuses it and 9216 lets it through.
    small.picture_limit = 64 * 48 * 3 - 1;
    EXPECT_THROW(decoder.decode(good, pixels, small), Jpeg_decoding_error);
    small.picture_limit = 64 * 48 * 3;
    EXPECT_EQ(decoder.decode(good, pixels, small), (Image_format{64, 48, Color_space::Rgb}));
}

// What went wrong, in a child whose address space may grow by what one
// decode at the default limits may take (the picture, libjpeg's working
// memory) and a margin, when the bytes are decoded and then the next JPEG:
// empty when the bytes are refused by the picture limit and the next JPEG
// decodes; "out of memory" when the decode allocated beyond the bound.
std::string decode_under_the_decode_bound(const std::string& bytes, const std::string& next)
{
    return test::failures_in_child(
        [&]
        {
            // The cap is set before the decoder exists, so all that the decoder allocates counts
            // against it. The margin is 256 << 20 = 268435456 bytes for everything else the child
            // needs.
            test::cap_address_space(default_picture_limit + decode_working_memory(default_picture_limit) +
                                    (std::size_t(256) << 20));
            Memory_decoder decoder;
            std::string pixels;
            std::string told;
            try
            {
                // A std::bad_alloc is not caught around this call: it leaves the lambda, so
                // running out of memory cannot pass for a refusal.
                decoder.decode(bytes, pixels);
                told = "decoded; ";
            }
            catch (const Jpeg_decoding_error& e)
            {
                // A refusal by the picture limit leaves the text empty. Any other decoding error
                // is recorded, since it would mean that the header was rejected for a reason this
                // test is not about.
                if (std::string(e.what()).find("exceed the picture limit") == std::string::npos)
                    told = std::string("refused for another reason: ") + e.what() + "; ";
            }
            try
            {
                decoder.decode(next, pixels);
            }
            catch (const std::exception& e)
            {
                // Appended, so that a wrong result of the first decode is not lost when the second
                // fails as well.
                told += std::string("the next JPEG not decoded: ") + e.what();
            }
            return told;
        });
}

// A grabber that declares no size hands on whatever its JPEG header says:
// a baseline or a progressive header of 26000 x 26000 (2 GB of pixels, and
// gigabytes of coefficient buffers for the progressive one) is beyond the
// default limit a camera pipeline holds, refused before anything is
// allocated for it, and the decoder decodes the next JPEG.
TEST(Jpeg_decoder, a_header_beyond_the_default_limit_is_refused_under_the_decode_bound)
{
    // 26000 * 26000 is 676000000 pixels. That exceeds the default limit of 400000000 bytes even
    // for the grey picture with one byte per pixel; the colour ones need three times as much.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"baseline", test::with_declared_size(samples().colour, 26000, 26000)},
        {"progressive", test::with_declared_size(samples().progressive, 26000, 26000)},
        {"grey baseline", test::with_declared_size(samples().grey, 26000, 26000)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The bytes themselves stay small, so the refusal can only come from the size they
        // declare.
        ASSERT_LT(c.bytes.size(), 20000u);
        EXPECT_EQ(decode_under_the_decode_bound(c.bytes, samples().colour), "");
    }
}

// Reading a file does not parse it: the header stays unset until decode_header fills it in on the
// same image.
TEST(Jpeg_decoder, reads_headers_into_images)
{
    Image image = read_image_file(samples().folder() / "grey.jpg");
    EXPECT_FALSE(image.header());
    decode_header(image);
    EXPECT_EQ(*image.header(), (Image_format{64, 48, Color_space::Grayscale}));
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own folder and
// can count the files in it.
class Jpeg_file : public ::testing::Test
{
  protected:
    test::Temporary_folder folder;
};

TEST_F(Jpeg_file, reads_whole_files_and_refuses_missing_and_oversized_ones)
{
    const fs::path exact = folder.path() / "exact.bin";
    // These bytes are no JPEG. The reader hands on content as it is, and an empty file is likewise
    // an image of size 0 and no error.
    const std::string bytes(4096, 'x');
    test::write_file(exact, bytes);
    EXPECT_EQ(bytes_of(read_image_file(exact)), bytes);
    test::write_file(exact, "");
    EXPECT_EQ(read_image_file(exact).size(), 0u);

    const fs::path missing = folder.path() / "missing.jpg";
    EXPECT_EQ(error_text<Jpeg_file_error>([&] { read_image_file(missing); }),
              "keldo::ext::jpeg: Unable to open file: " + missing.string());

    const fs::path huge = folder.path() / "huge.jpg";
    {
        // The stream creates the file and closes it at the end of the scope; resize_file needs a
        // file that exists.
        std::ofstream create(huge);
    }
    // The size is 4294967297. Cut to 32 bits it would be 1, so an unchecked conversion would read
    // a single byte and report success.
    fs::resize_file(huge, (std::uintmax_t{1} << 32) + 1);
    EXPECT_THROW(read_image_file(huge), keldo::Bad_cast_to);
}

TEST_F(Jpeg_file, writes_new_files_with_the_umasks_mode_and_keeps_a_replaced_files_mode)
{
    const Image image = read_image_file(samples().folder() / "colour.jpg");
    const fs::path target = folder.path() / "out.jpg";
    // The mask belongs to the whole process, so it is put back straight after the write and before
    // any check can leave the test. New files get 0666 without the bits of 027, which is 0640.
    const mode_t mask = ::umask(027);
    write_image_file(image, target);
    ::umask(mask);
    struct stat status = {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(test::read_file(target), samples().colour);

    // 0604 is neither the 0640 of the mask above nor the 0644 of the common mask 022, so finding
    // it after the write shows that the mode was taken over from the replaced file.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    write_image_file(read_image_file(samples().folder() / "grey.jpg"), target);
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0604u);
    EXPECT_EQ(test::read_file(target), samples().grey);

    // The writer does not create missing folders, and its message names the path the caller gave.
    EXPECT_EQ(error_text<Jpeg_file_error>([&] { write_image_file(image, folder.path() / "no" / "x.jpg"); }),
              "keldo::ext::jpeg: Unable to open file: " + (folder.path() / "no" / "x.jpg").string());
}

TEST_F(Jpeg_file, a_write_cut_short_leaves_the_file_it_would_replace)
{
    const fs::path target = folder.path() / "kept.jpg";
    test::write_file(target, samples().grey);
    const Image large = read_image_file(samples().folder() / "colour.jpg");
    // The picture must be larger than the limit of 1000 bytes set below, or the write would
    // succeed.
    ASSERT_GT(large.size(), 1000u);
    // The file-size limit makes the write fail with EFBIG instead of the signal.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, which allows the old value to be
    // restored.
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The text is kept and checked only after the limit and the signal handler are back, because a
    // check that left the test here would keep both in force for later tests and their output
    // files.
    const std::string text = error_text<Jpeg_file_error>([&] { write_image_file(large, target); });
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(text, "keldo::ext::jpeg: Unable to write file: " + target.string());
    EXPECT_EQ(test::read_file(target), samples().grey);
    // Exactly one entry is left in the folder, so the failed write has not left a partial file
    // beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace keldo::ext::jpeg
