/*
 * Turns a JPEG in memory into packed pixels, or reads just its size and colour space. Each libjpeg
 * call that can fail runs through detail::guarded, where false means the message waits in the
 * shared error record and is thrown as Jpeg_decoding_error. Both decode forms feed run_decode,
 * which attaches the source, checks the sizes and only then asks a callback for the pixel storage.
 * The libjpeg object is reused from image to image, so every path past attach must end in a finish
 * or an abort.
 */
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include "keldo/ext/jpeg/error_record.h"
#include "keldo/ext/jpeg/standard_huffman_tables.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace keldo::ext::jpeg
{
namespace
{

// libjpeg's memory source is given a 32-bit size here; 4,294,967,295 bytes still pass, one more
// throws instead of wrapping to 0.
std::uint32_t checked_size(std::string_view bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(bytes.size());
}

const unsigned char* bytes_of(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Aborts the decompression on any failure, so that the decoder can be used
// again: libjpeg's errors pass on unchanged, the others (a colour space
// without entry, an allocation failure) as "JPEG decoding error".
template <typename Steps> auto aborting_on_failure(jpeg_decompress_struct& decompress, const Steps& steps)
{
    // The handler for libjpeg's errors must stay first, since the general one replaces the
    // message. Both abort before throwing, because libjpeg refuses to start a new image in the
    // middle of an old one.
    try
    {
        return steps();
    }
    catch (const Jpeg_decoding_error&)
    {
        jpeg_abort_decompress(&decompress);
        throw;
    }
    catch (const std::exception&)
    {
        jpeg_abort_decompress(&decompress);
        throw Jpeg_decoding_error(Message_text("JPEG decoding error", false));
    }
}

} // namespace

std::int32_t Image_info::pixel_format() const
{
    // The numbers of the container schema's VideoCodecProperties.PixelFormatType.
    switch (color_space)
    {
    case Color_space::Grayscale:
        return 8;
    case Color_space::Rgb:
        return 2;
    case Color_space::Ycbcr:
        return 7;
    // This includes Unknown, the value a fresh Image_info starts with, so callers have to expect
    // -1 before using the number as a format.
    default:
        return -1;
    }
}

// The error manager must be in place before jpeg_create_decompress, which already reports its own
// failures through it. If creation fails the constructor throws, the destructor does not run, and
// the two unique_ptrs release the memory.
Decoder::Decoder()
    : errors_(std::make_unique<detail::Error_record>()),
      decompress_(std::make_unique<jpeg_decompress_struct>())
{
    detail::install_error_routines(*errors_);
    std::memset(decompress_.get(), 0, sizeof *decompress_);
    decompress_->err = &errors_->manager;
    jpeg_decompress_struct* object = decompress_.get();
    if (!detail::guarded(*errors_, [object] { jpeg_create_decompress(object); }))
        throw Jpeg_decoding_error(Message_text(errors_->text, false));
}

Decoder::~Decoder()
{
    // Runs while both members still exist: libjpeg needs its error manager up to the end of the
    // destroy call.
    jpeg_destroy_decompress(decompress_.get());
}

// jpeg_mem_src keeps the pointer and copies nothing, so data must outlive the whole decode or
// header read.
void Memory_decoder::attach(const unsigned char* data, std::uint32_t size)
{
    jpeg_decompress_struct* object = &decompress();
    if (!detail::guarded(errors(), [object, data, size] { jpeg_mem_src(object, data, size); }))
        throw Jpeg_decoding_error(Message_text(errors().text, false));
}

void Memory_decoder::install_standard_huffman_tables()
{
    jpeg_decompress_struct* object = &decompress();
    const detail::Standard_huffman_table* tables[] = {&detail::luminance_dc, &detail::luminance_ac,
                                                      &detail::chrominance_dc, &detail::chrominance_ac};
    // Same order as tables above: index 0 of each kind is luminance, index 1 chrominance. The two
    // arrays are walked in step, so a change to one needs the same change to the other.
    JHUFF_TBL** slots[] = {&object->dc_huff_tbl_ptrs[0], &object->ac_huff_tbl_ptrs[0],
                           &object->dc_huff_tbl_ptrs[1], &object->ac_huff_tbl_ptrs[1]};
    for (int i = 0; i < 4; ++i)
    {
        JHUFF_TBL** slot = slots[i];
        if (*slot == nullptr &&
            !detail::guarded(errors(), [object, slot]
                             { *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(object)); }))
            throw Jpeg_decoding_error(Message_text(errors().text, false));
        // The tables live as long as the decoder: a stream that defined its
        // own leaves them behind, so every stream starts from the standard ones.
        std::memcpy((*slot)->bits, tables[i]->bits, sizeof tables[i]->bits);
        // huffval has 256 entries and a standard table fills at most 162 of them; clearing first
        // keeps values of an earlier stream's longer table from staying behind the new ones.
        std::memset((*slot)->huffval, 0, sizeof(*slot)->huffval);
        std::memcpy((*slot)->huffval, tables[i]->values, std::size_t(tables[i]->value_count));
        (*slot)->sent_table = FALSE;
    }
}

// prepare receives the final format and returns room for all its rows. It is called once, after
// every size and format check, so a refused picture never reaches the caller's storage.
template <typename Prepare>
Image_format Memory_decoder::run_decode(const unsigned char* data, std::uint32_t size,
                                        const Decode_options& options, const Prepare& prepare)
{
    attach(data, size);
    jpeg_decompress_struct* object = &decompress();
    detail::Error_record& record = errors();
    return aborting_on_failure(
        *object,
        [&]
        {
            const auto fail = [&record] { return Jpeg_decoding_error(Message_text(record.text, false)); };
            // Has to come before the header is read: tables defined by the stream then overwrite
            // the standard ones, not the other way round.
            install_standard_huffman_tables();
            // TRUE makes a stream that holds only tables and no picture an error.
            if (!detail::guarded(record, [object] { jpeg_read_header(object, TRUE); }))
                throw fail();
            // Scale and colour space can be set only between jpeg_read_header, which resets both
            // to defaults, and the calculation of the output size. A scale of 1/2 turns 1920x1080
            // into 960x540.
            if (options.scale)
            {
                object->scale_num = options.scale->numerator;
                object->scale_denom = options.scale->denominator;
            }
            if (options.color_space)
                object->out_color_space =
                    static_cast<J_COLOR_SPACE>(jpeg_color_spaces().first(*options.color_space));
            // A few bytes of header can declare a picture of gigabytes: the
            // declared and the output picture must fit the limit before
            // libjpeg or we allocate for them.
            if (!detail::guarded(record, [object] { jpeg_calc_output_dimensions(object); }))
                throw fail();
            // The declared picture is checked as well as the output, because a small scale could
            // otherwise hide a huge source. Component counts below 1 are taken as 1. The declared
            // size comes first, so its refusal is the one reported when both fail.
            for (const auto& refusal :
                 {picture_size_refusal(object->image_width, object->image_height,
                                       std::uint64_t(std::max(object->num_components, 1)),
                                       options.picture_limit),
                  picture_size_refusal(object->output_width, object->output_height,
                                       std::uint64_t(std::max(object->out_color_components, 1)),
                                       options.picture_limit)})
                if (refusal)
                    throw Jpeg_decoding_error(Message_text("JPEG picture refused: " + *refusal, false));
            // Everything libjpeg allocates from here on (the coefficient
            // buffers of a progressive or multi-scan file among it) counts
            // against its memory limit; beyond it libjpeg fails the decode.
            object->mem->max_memory_to_use = static_cast<long>(
                std::min<std::uint64_t>(decode_working_memory(options.picture_limit),
                                        std::uint64_t(std::numeric_limits<long>::max())));
            // For a multi-scan file this call already reads all the scans, so errors and memory
            // use of the whole stream can show up here.
            if (!detail::guarded(record, [object] { jpeg_start_decompress(object); }))
                throw fail();
            // An output colour space without an entry throws here and leaves as "JPEG decoding
            // error".
            const Image_format format{object->output_width, object->output_height,
                                      jpeg_color_spaces().second(object->out_color_space)};
            // libjpeg writes output_components bytes per pixel: a colour
            // space whose count differs (unknown) would overrun the rows.
            if (static_cast<std::size_t>(object->output_components) != format.components())
                throw std::out_of_range("component count");
            unsigned char* pixels = prepare(format);
            const std::size_t row_size = format.row_size();
            // jpeg_read_scanlines advances output_scanline, which both ends the loop and places
            // the row: with rows of 300 bytes, scanline 5 starts at byte 1500. A memory source
            // never suspends, so each successful call delivers its row.
            while (object->output_scanline < object->output_height)
            {
                unsigned char* row = pixels + std::size_t(object->output_scanline) * row_size;
                if (!detail::guarded(record,
                                     [object, row]
                                     {
                                         JSAMPROW rows[] = {row};
                                         jpeg_read_scanlines(object, rows, 1);
                                     }))
                    throw fail();
            }
            // Allowed only after all rows are read; it also leaves the object ready for the next
            // image.
            if (!detail::guarded(record, [object] { jpeg_finish_decompress(object); }))
                throw fail();
            return format;
        });
}

Raw_image Memory_decoder::decode(const unsigned char* data, std::uint32_t size, const Decode_options& options)
{
    // A Raw_image needs its format at construction, and that is known only inside run_decode,
    // hence the pointer filled by the callback. When run_decode returns normally the callback has
    // run, so the pointer is set.
    std::unique_ptr<Raw_image> image;
    run_decode(data, size, options,
               [&image](const Image_format& format)
               {
                   image = std::make_unique<Raw_image>(format);
                   return image->data();
               });
    return std::move(*image);
}

// pixels keeps its old content if the failure comes before the storage is requested; a failure
// while reading rows leaves it resized and partly filled.
Image_format Memory_decoder::decode(std::string_view source, std::string& pixels,
                                    const Decode_options& options)
{
    const std::uint32_t size = checked_size(source);
    return run_decode(bytes_of(source), size, options,
                      [&pixels](const Image_format& format)
                      {
                          pixels.assign(format.byte_size(), '\0');
                          return reinterpret_cast<unsigned char*>(pixels.data());
                      });
}

// Reports the stream's own colour space and unscaled size, not those a decode would put out, so a
// YCbCr file is reported as such even though it decodes to RGB by default.
Image_format Memory_decoder::read_header_of(const unsigned char* data, std::uint32_t size)
{
    attach(data, size);
    jpeg_decompress_struct* object = &decompress();
    detail::Error_record& record = errors();
    const Image_format format =
        aborting_on_failure(*object,
                            [&]
                            {
                                if (!detail::guarded(record, [object] { jpeg_read_header(object, TRUE); }))
                                    throw Jpeg_decoding_error(Message_text(record.text, false));
                                return Image_format{object->image_width, object->image_height,
                                                    jpeg_color_spaces().second(object->jpeg_color_space)};
                            });
    // Back to the start, so that the next image begins anew.
    jpeg_abort_decompress(object);
    return format;
}

void Memory_decoder::read_header(Image& image)
{
    image.set_header(read_header_of(image.data(), image.size()));
}

Image_format Memory_decoder::read_header(std::string_view source)
{
    const std::uint32_t size = checked_size(source);
    return read_header_of(bytes_of(source), size);
}

// info is written only after the header was read, so a failure leaves it unchanged. JPEG
// dimensions are 16-bit, so the signed casts lose nothing.
void Memory_decoder::read_header(Image_info& info, std::string_view data)
{
    const Image_format format = read_header(data);
    info.width = static_cast<std::int32_t>(format.width);
    info.height = static_cast<std::int32_t>(format.height);
    info.color_space = format.color_space;
}

// Creates and destroys a libjpeg object on each call; for many images one Memory_decoder does the
// same with less work.
void decode_header(Image& image)
{
    Memory_decoder decoder;
    decoder.read_header(image);
}

Image_info& read_jpeg_header(Image_info& info, std::string_view data)
{
    Memory_decoder decoder;
    decoder.read_header(info, data);
    // The caller's own object, returned by reference for chaining.
    return info;
}

} // namespace keldo::ext::jpeg
