/*
 * Writes a BaseType container to a stream as labelled lines, in one fixed order from the source id
 * to the commands. The two public functions share print_message and differ in the Text_form they
 * hand down, which reaches the sensors, the data items and the codec properties. Coordinates,
 * system status and PTZ commands are printed without it, so their text is the same in both. Many
 * optional fields are tested for presence first and leave no line when unset, while some headings
 * and lines, such as the stream indices, appear regardless.
 */
#include "keldo/cmp/msg/base_type_summary.h"

#include "keldo/cmp/msg/container_printers.h"
#include "keldo/pb/container/ladybug_data_format.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace keldo::cmp::msg
{

namespace pbc = keldo::pb::container::v1;

namespace
{

using Sensor = pbc::sensors::Sensor;

// Where the message dump and the console writer's summary part.
struct Text_form
{
    // The dump writes the texts of a MATRIX sensor of STRING values; the
    // summary writes one blank per value.
    bool matrix_string_values;
    // The dump writes a number its enumeration does not declare in decimal;
    // the summary writes the empty name.
    bool undeclared_as_number;
};

// The initializers follow the member order: matrix_string_values first, then undeclared_as_number.
// A member added in between would shift them.
constexpr Text_form dump_form{true, true};
constexpr Text_form summary_form{false, false};

// The generated _Name functions return an empty string for a number the enumeration does not
// declare, and that is what is tested here. An undeclared 99 becomes "99" in the dump and stays
// empty in the summary; a declared number gives its name in both.
std::string enum_text(const std::string& name, int number, const Text_form& form)
{
    return name.empty() && form.undeclared_as_number ? std::to_string(number) : name;
}

// Calls write(list, index) for the sensor's value list chosen by its data
// type; returns the list's size, or -1 when the data type names none.
template <typename Write> int with_values(const Sensor& sensor, Write&& write)
{
    // The value lists have different element types, so the visitor is generic and is instantiated
    // once per case. It hands over the whole list in one call; the callback picks the elements
    // itself.
    const auto visit = [&](const auto& list)
    {
        write(list);
        return list.size();
    };
    switch (sensor.data())
    {
    case Sensor::STRING:
        return visit(sensor.strvalue());
    case Sensor::INTEGER:
        return visit(sensor.intvalue());
    case Sensor::DOUBLE:
        return visit(sensor.doublevalue());
    case Sensor::FLOAT:
        return visit(sensor.floatvalue());
    case Sensor::LONG:
        return visit(sensor.longvalue());
    case Sensor::UNSIGNED_INTEGER:
        return visit(sensor.unsignedintvalue());
    case Sensor::UNSIGNED_LONG:
        return visit(sensor.unsignedlongvalue());
    // The callback is not called here. The result -1 stays distinct from 0, which means a known
    // data type whose list is empty.
    default:
        return -1;
    }
}

// The first count values, each followed by a blank; a sensor that holds
// fewer values than it announces prints the ones it has.
void write_first(const Sensor& sensor, std::int64_t count, std::ostream& out)
{
    with_values(sensor,
                [&](const auto& list)
                {
                    // The comparison is made in 64 bits because a matrix passes a product of
                    // dimensions. The result is at most list.size(), so the int index below can
                    // reach it, and a zero or negative count writes nothing.
                    const auto n = std::min<std::int64_t>(count, list.size());
                    for (int i = 0; i < n; ++i)
                        out << list.Get(i) << " ";
                });
}

void print_sensor(const Sensor& sensor, std::ostream& out, const Text_form& form)
{
    if (sensor.has_name())
        out << "Name             : " << sensor.name() << "\n";
    if (sensor.has_structure())
        out << "Structure        : "
            << enum_text(Sensor::StructureType_Name(sensor.structure()), sensor.structure(), form) << "\n";
    // Both levels are tested: a units message may be present without a unit value, and the line is
    // then left out.
    if (sensor.has_units() && sensor.units().has_unitvalue())
        out << "Units            : "
            << enum_text(pbc::units::Unit::UnitType_Name(sensor.units().unitvalue()),
                         sensor.units().unitvalue(), form)
            << "\n";
    // The dimensions of the metadata are shown only when there is at least one metadata entry,
    // which also makes metadata(0) valid. The first entry shares the line with the label; the loop
    // from 1 puts the others under it, aligned by blanks.
    if (sensor.metadata_size() > 0)
    {
        out << "Metadata Dim.    : ";
        for (const auto d : sensor.metadatadimension())
            out << "[" << d << "]";
        out << "\n";
        out << "Metadata         : (" << sensor.metadata(0) << ")"
            << "\n";
        for (int i = 1; i < sensor.metadata_size(); ++i)
            out << "                 : (" << sensor.metadata(i) << ")"
                << "\n";
    }
    // Scalar and vector values are written from inside this loop, so a sensor that lists no
    // dimension writes none of them. A matrix is handled after the loop, because it needs all its
    // dimensions at once.
    for (int i = 0; i < sensor.dimension_size(); ++i)
    {
        if (sensor.structure() == Sensor::SCALAR)
        {
            out << "Value : ";
            with_values(sensor,
                        [&](const auto& list)
                        {
                            // Get(0) needs a non-empty list; with an empty one the line keeps its
                            // label and no value.
                            if (list.size() > 0)
                                out << list.Get(0);
                        });
            out << "\n";
        }
        else if (sensor.structure() == Sensor::VECTOR)
        {
            out << "Dimension " << i << "      : " << sensor.dimension(i) << "\n";
            out << "Values : ";
            // The dimension serves as the number of values to show: a dimension of 3 over the
            // values 5, 6, 7, 8 writes "5 6 7 ".
            write_first(sensor, sensor.dimension(i), out);
            out << "\n";
        }
    }
    if (sensor.structure() == Sensor::MATRIX)
    {
        out << "Dimensions       : ";
        // The product starts at 1 so that the dimensions can be multiplied in, but at 0 when there
        // are none, as 1 would announce a value. Dimensions 2 and 3 give "[2][3]" and 6 values; a
        // dimension of 0 makes the product 0 and leaves the values line empty.
        std::int64_t product = sensor.dimension_size() > 0 ? 1 : 0;
        for (const auto d : sensor.dimension())
        {
            out << "[" << d << "]";
            product *= d;
        }
        out << "\n"
            << "Values           : ";
        if (product > 0)
        {
            // The call with an empty callback only asks whether the data type has a value list. An
            // empty list returns 0 and still counts as listed, so write_first then writes nothing,
            // whereas a type without a list falls through to the blanks.
            const bool listed = (form.matrix_string_values || sensor.data() != Sensor::STRING) &&
                                with_values(sensor, [](const auto&) {}) >= 0;
            if (listed)
                write_first(sensor, product, out);
            else
                for (std::int64_t k = 0; k < product; ++k)
                    out << " ";
        }
        out << "\n";
    }
}

void print_system_info(const pbc::systeminfo::BaseSystemInfo& info, std::ostream& out)
{
    out << "\n"
        << " :: System Info ::"
        << "\n";
    if (info.has_cpuusage())
        out << "Cpu Usage        : " << info.cpuusage() << "\n";
    // Disks, CPUs and GPUs are repeated entries. Each gets its own heading, even when none of its
    // fields is set, so that entries of one kind stay apart.
    for (const auto& disk : info.diskspaceinfo())
    {
        out << "\n"
            << " :: Disk Space Info ::"
            << "\n";
        if (disk.has_path())
            out << "Path             : " << disk.path() << "\n";
        if (disk.has_capacity())
            out << "Capacity         : " << disk.capacity() << "\n";
        if (disk.has_available())
            out << "Available        : " << disk.available() << "\n";
        if (disk.has_free())
            out << "Free             : " << disk.free() << "\n";
    }
    for (const auto& cpu : info.cpu())
    {
        out << "\n"
            << "   :: CPU Info ::"
            << "\n";
        if (cpu.has_label())
            out << "Label            : " << cpu.label() << "\n";
        if (cpu.has_processing())
            out << "Processing       : " << cpu.processing() << "\n";
    }
    for (const auto& gpu : info.gpu())
    {
        out << "\n"
            << "   :: GPU Info ::"
            << "\n";
        if (gpu.has_label())
            out << "Label            : " << gpu.label() << "\n";
        if (gpu.has_processing())
            out << "Processing       : " << gpu.processing() << "\n";
        if (gpu.has_memory())
            out << "Memory           : " << gpu.memory() << "\n";
    }
}

// The properties are nested protobuf extensions: the media properties extend the codec properties,
// and the video and audio properties extend the media ones. Each level is tested with HasExtension
// before it is read, so a codec without a given extension skips that block.
void print_codec_properties(const pbc::data::CodecProperties& properties, std::ostream& out,
                            const Text_form& form)
{
    if (properties.HasExtension(pbc::data::MediaCodecProperties::MediaProperties))
    {
        const auto& media = properties.GetExtension(pbc::data::MediaCodecProperties::MediaProperties);
        if (media.has_codecid())
            out << "CodecID          : "
                << enum_text(pbc::data::MediaCodecProperties::MediaCodecId_Name(media.codecid()),
                             media.codecid(), form)
                << "\n";
        if (media.has_codectag())
            out << "CodecTag         : " << media.codectag() << "\n";
        if (media.HasExtension(pbc::data::VideoCodecProperties::VideoProperties))
        {
            const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
            if (video.has_pixelformat())
                out << "PixelFormat      : "
                    << enum_text(pbc::data::VideoCodecProperties::PixelFormatType_Name(video.pixelformat()),
                                 video.pixelformat(), form)
                    << "\n";
            if (video.has_iskeyframe() && video.iskeyframe())
                out << "IsKeyFrame       : TRUE"
                    << "\n";
            // The extra data is a field of the media properties but is written inside the video
            // block, so media without video properties does not show it. Only its size is printed,
            // not its bytes.
            if (media.has_extradata())
                out << "ExtraData (bytes): " << media.extradata().size() << "\n";
            if (video.has_width())
                out << "Width            : " << video.width() << "\n";
            if (video.has_height())
                out << "Height           : " << video.height() << "\n";
            if (video.multiimage_size() > 0)
            {
                out << "\n"
                    << "Multi-Image           : "
                    << "\n";
                for (const auto& image : video.multiimage())
                    out << "StreamIndex           : " << image.streamindex() << "\n"
                        << "Height           : " << image.height() << "\n"
                        << "Width            : " << image.width() << "\n"
                        << "Offset           : " << image.offset() << "\n";
            }
        }
    }
    if (properties.HasExtension(pbc::data::LadybugCodecProperties::LadybugProperties))
    {
        const auto& ladybug = properties.GetExtension(pbc::data::LadybugCodecProperties::LadybugProperties);
        out << "Ladybug          : "
            << "\n";
        // The format line needs both fields to be present; the value of the stippled flag itself
        // is not looked at.
        if (ladybug.has_stippled() && ladybug.has_stippledformat())
            out << "Stippled Format  : "
                << enum_text(pbc::data::LadybugCodecProperties::LadybugStippledFormat_Name(
                                 ladybug.stippledformat()),
                             ladybug.stippledformat(), form)
                << "\n";
        out << "Data             : " << pb::container::ladybug_data_format_name(ladybug.dataformat()) << "\n";
    }
    // The media properties are opened a second time so that the audio lines come after the Ladybug
    // block, while the video lines come before it. Merging the two blocks would change the order
    // of the output.
    if (properties.HasExtension(pbc::data::MediaCodecProperties::MediaProperties))
    {
        const auto& media = properties.GetExtension(pbc::data::MediaCodecProperties::MediaProperties);
        if (media.HasExtension(pbc::data::AudioCodecProperties::AudioProperties))
        {
            const auto& audio = media.GetExtension(pbc::data::AudioCodecProperties::AudioProperties);
            if (audio.has_sampleformat())
                out << "SampleFormat     : "
                    << enum_text(pbc::data::AudioCodecProperties::SampleFormatType_Name(audio.sampleformat()),
                                 audio.sampleformat(), form)
                    << "\n";
            if (audio.has_channels())
                out << "Channels         : " << audio.channels() << "\n";
            if (audio.has_samplerate())
                out << "SampleRate       : " << audio.samplerate() << "\n";
        }
    }
}

void print_data(const pbc::data::Data& data, std::ostream& out, const Text_form& form)
{
    out << "Coordinates: "
        << "\n";
    print_coordinates(data.coordinates(), out);
    // The id line starts with its own line break and leaves its end to the break written next,
    // which comes with or without an id. An item without an id thus has just one break here.
    if (data.has_dataid())
        out << "\n"
            << "Data-id          : " << data.dataid();
    out << "\n";
    out << "Stream indices   : ";
    // The separator goes before every index but the first, so the indices 0 and 2 give "0, 2".
    // With no indices the label stands alone.
    for (int i = 0; i < data.streamindices_size(); ++i)
        out << (i ? ", " : "") << data.streamindices(i);
    out << "\n";
    // The two early returns end the item: without metadata nothing more is written, and without a
    // codec the frame rate is the last line. The time base and the buffer below therefore need a
    // codec to be shown.
    if (!data.has_metadata())
        return;
    const auto& metadata = data.metadata();
    if (metadata.has_framerate())
        out << "Framerate        : " << metadata.framerate() << "\n";
    if (!metadata.has_codec())
        return;
    const auto& codec = metadata.codec();
    // Both halves must be present for the fraction to be written, for example "1/25".
    if (metadata.has_timebase() && metadata.timebase().has_numerator() &&
        metadata.timebase().has_denominator())
        out << "Timebase         : " << metadata.timebase().numerator() << "/"
            << metadata.timebase().denominator() << "\n";
    if (codec.has_textencoding())
    {
        // The encoding number is shown by the name the codec types give it.
        out << "CodecID          : "
            << enum_text(pbc::data::Codec::CodecType_Name(
                             static_cast<pbc::data::Codec::CodecType>(codec.textencoding())),
                         static_cast<int>(codec.textencoding()), form)
            << "\n";
        // The first ten bytes are written as they are, printable or not. A shorter buffer is shown
        // whole, since substr stops at the end of the string, and the dots follow in either case.
        if (data.has_buffer())
            out << "Buffer size      : " << data.buffer().size() << "\n"
                << "Buffer           : " << data.buffer().substr(0, 10) << "......."
                << "\n";
    }
    // This test is independent of the text encoding above, so a codec that has both writes both
    // parts. Properties that are not set read as an empty message, and the call then writes
    // nothing.
    if (codec.has_mediacodec())
    {
        out << "Media            : "
            << enum_text(pbc::data::Codec::MediaCodecType_Name(codec.mediacodec()), codec.mediacodec(), form)
            << "\n";
        print_codec_properties(codec.properties(), out, form);
    }
}

void print_message(const pbc::BaseType& message, std::ostream& out, const Text_form& form)
{
    out << "\n" << std::string(44, '=') << "\n";
    if (message.has_sourceid())
        out << "Source ID        : " << message.sourceid() << "\n";
    out << "Bytes            : " << static_cast<std::int32_t>(message.ByteSizeLong()) << "\n";
    if (message.encryptions_size() > 0)
    {
        out << "\n"
            << " :: Encryption ::"
            << "\n";
        // Any type other than ENC_EVP reads "Unknown" in the dump and the summary alike, as this
        // text does not go through enum_text.
        for (const auto& encryption : message.encryptions())
            out << "Type             : "
                << (encryption.type() == pbc::encryption::Encryption::ENC_EVP ? "evp" : "Unknown") << "\n";
    }
    out << "\n"
        << " :: Message ::"
        << "\n";
    print_coordinates(message.coordinates(), out);
    if (message.sensors_size() > 0)
    {
        out << "\n"
            << " :: Sensor ::"
            << "\n";
        for (const auto& sensor : message.sensors())
            print_sensor(sensor, out, form);
    }
    // This heading is written by print_system_info for each entry, while sensors and data items
    // share one heading written here.
    for (const auto& info : message.systeminfo())
        print_system_info(info, out);
    if (message.data_size() > 0)
    {
        out << "\n"
            << " :: Data ::"
            << "\n";
        for (const auto& data : message.data())
            print_data(data, out, form);
    }
    for (const auto& command : message.commands())
        print_ptz_command(command, out);
}

} // namespace

// Both printers run the same walk, so a change to its layout reaches the dump and the summary
// together.
void print_base_type(const pbc::BaseType& message, std::ostream& out)
{
    print_message(message, out, dump_form);
}

void print_base_type_summary(const pbc::BaseType& message, std::ostream& out)
{
    print_message(message, out, summary_form);
}

} // namespace keldo::cmp::msg
