/*
 * Compresses packed pixel rows into a JPEG in a malloc'd buffer that grows as libjpeg fills it,
 * then hands that buffer to an Image. The Encoder base sets up and destroys the libjpeg object,
 * while encode lends it a destination that lives on its own stack for one image. Failed libjpeg
 * calls leave their message in the shared error record, and every failure path aborts the
 * compression, detaches the destination and frees the buffer.
 */
#include "keldo/ext/jpeg/jpeg_encoder.h"

#include "keldo/ext/jpeg/error_record.h"

#include <jerror.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace keldo::ext::jpeg
{
namespace
{

constexpr std::size_t first_buffer_size = 4096;

// libjpeg's memory destination, kept in our hands: the buffer it holds is
// always the current one, so that a compression abandoned on an error frees
// it, and it grows by doubling from 4,096 bytes.
struct Memory_destination
{
    jpeg_destination_mgr manager; // first: libjpeg's dest pointer reaches the rest
    unsigned char* buffer;
    std::size_t capacity;

    // The cast holds only while manager is the first member, as a pointer to the struct and one to
    // its first member are then the same address.
    static Memory_destination& of(j_compress_ptr object)
    {
        return *reinterpret_cast<Memory_destination*>(object->dest);
    }

    static void init(j_compress_ptr object)
    {
        Memory_destination& d = of(object);
        d.manager.next_output_byte = d.buffer;
        d.manager.free_in_buffer = d.capacity;
    }

    // libjpeg calls this when the buffer is full, so all capacity bytes count as written. Growing
    // from 4096 to 8192 puts the next byte at offset 4096 with 4096 free.
    static boolean empty(j_compress_ptr object)
    {
        Memory_destination& d = of(object);
        // ERREXIT does not return. Capacity is 4096 times a power of two, so 2^30 may still double
        // to 2^31, but 2^31 may not; the final size thus fits 32 bits.
        if (d.capacity > std::numeric_limits<std::uint32_t>::max() / 2)
            ERREXIT(object, JERR_BUFFER_SIZE);
        auto* grown = static_cast<unsigned char*>(std::realloc(d.buffer, d.capacity * 2));
        // A failed realloc keeps the old block, and d.buffer still points to it for encode to
        // free.
        if (!grown)
            ERREXIT1(object, JERR_OUT_OF_MEMORY, 10);
        d.buffer = grown;
        d.manager.next_output_byte = grown + d.capacity;
        d.manager.free_in_buffer = d.capacity;
        d.capacity *= 2;
        return TRUE;
    }

    // Nothing to flush: the bytes are already in the buffer, and encode works out their number
    // from free_in_buffer.
    static void term(j_compress_ptr) {}
};

} // namespace

// The error manager is connected before creation, since jpeg_create_compress reports failures
// through it.
Encoder::Encoder()
    : errors_(std::make_unique<detail::Error_record>()), compress_(std::make_unique<jpeg_compress_struct>())
{
    detail::install_error_routines(*errors_);
    std::memset(compress_.get(), 0, sizeof *compress_);
    compress_->err = &errors_->manager;
    jpeg_compress_struct* object = compress_.get();
    if (!detail::guarded(*errors_, [object] { jpeg_create_compress(object); }))
        throw Jpeg_encoding_error(Message_text(errors_->text, false));
}

Encoder::~Encoder()
{
    jpeg_destroy_compress(compress_.get());
}

Image Memory_encoder::encode(const Raw_image& raw, const std::uint32_t* quality)
{
    return encode(raw.format(), raw.data(), quality);
}

Image Memory_encoder::encode(const Image_format& format, const unsigned char* pixels,
                             const std::uint32_t* quality)
{
    jpeg_compress_struct* object = &compress();
    detail::Error_record& record = errors();
    // Zeroed, so that the handlers below can free a null buffer if the first allocation fails.
    Memory_destination destination{};
    destination.manager.init_destination = &Memory_destination::init;
    destination.manager.empty_output_buffer = &Memory_destination::empty;
    destination.manager.term_destination = &Memory_destination::term;
    const auto fail = [&record] { return Jpeg_encoding_error(Message_text(record.text, false)); };
    try
    {
        // Must come from malloc, because empty grows it with realloc.
        destination.buffer = static_cast<unsigned char*>(std::malloc(first_buffer_size));
        if (!destination.buffer)
            throw std::bad_alloc();
        destination.capacity = first_buffer_size;
        object->dest = &destination.manager;

        object->image_width = format.width;
        object->image_height = format.height;
        object->input_components = color_space_components(format.color_space);
        object->in_color_space = static_cast<J_COLOR_SPACE>(jpeg_color_spaces().first(format.color_space));
        // Needs in_color_space, from which it picks the JPEG colour space. It also restores
        // quality 75 and restart interval 0, so nothing carries over from the previous image, and
        // both settings must follow it.
        if (!detail::guarded(record, [object] { jpeg_set_defaults(object); }))
            throw fail();
        if (quality)
        {
            if (*quality > 100)
                throw Jpeg_encoding_error(Message_text("JPEG encoding error: invalid quality", false));
            const int value = static_cast<int>(*quality);
            // TRUE limits quantisation entries to 255, as baseline requires. Quality 0 is accepted
            // and libjpeg treats it as 1.
            if (!detail::guarded(record, [object, value] { jpeg_set_quality(object, value, TRUE); }))
                throw fail();
        }
        object->restart_interval = restart_mcus_;
        // TRUE writes all tables into every stream; a reused object would otherwise leave out
        // those it has already sent.
        if (!detail::guarded(record, [object] { jpeg_start_compress(object, TRUE); }))
            throw fail();
        const Image_format header{object->image_width, object->image_height,
                                  jpeg_color_spaces().second(object->jpeg_color_space)};
        const std::size_t row_size = format.row_size();
        while (object->next_scanline < object->image_height)
        {
            // libjpeg's row type is not const, though compression only reads the samples.
            auto* row = const_cast<unsigned char*>(pixels + std::size_t(object->next_scanline) * row_size);
            if (!detail::guarded(record,
                                 [object, row]
                                 {
                                     JSAMPROW rows[] = {row};
                                     jpeg_write_scanlines(object, rows, 1);
                                 }))
                throw fail();
        }
        if (!detail::guarded(record, [object] { jpeg_finish_compress(object); }))
            throw fail();
        // The destination dies with this call while the libjpeg object lives on, so the pointer
        // must not remain.
        object->dest = nullptr;
        // Valid only after jpeg_finish_compress has written the last bytes: capacity 8192 with
        // 1000 free gives 7192.
        const std::size_t size = destination.capacity - destination.manager.free_in_buffer;
        Image image(destination.buffer, static_cast<std::uint32_t>(size));
        image.set_header(header);
        return image;
    }
    catch (const Jpeg_encoding_error&)
    {
        jpeg_abort_compress(object);
        object->dest = nullptr;
        std::free(destination.buffer);
        throw;
    }
    catch (const std::exception&)
    {
        jpeg_abort_compress(object);
        object->dest = nullptr;
        std::free(destination.buffer);
        throw Jpeg_encoding_error(Message_text("JPEG encoding error", false));
    }
}

Image encode(const Raw_image& raw, const std::uint32_t* quality)
{
    Memory_encoder encoder;
    return encoder.encode(raw, quality);
}

} // namespace keldo::ext::jpeg
