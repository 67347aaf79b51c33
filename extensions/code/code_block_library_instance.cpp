/*
 * Runs one loaded library through its C interface, where records go in by write and come out by
 * read. Write_cycle turns a protobuf container into a begin record, the subscribed contents and an
 * end record. Read_cycle reads while the library asks for it and makes messages, log lines and
 * subscription changes of the records. The constructor opens the library and reads once; start,
 * stop and process follow their write with a read. process also hands requested buffers back
 * before it gives out the messages. Both cycles share the subscriptions: reading replaces them,
 * writing filters by them.
 */
#include "code_block_library_instance.h"

#include "code_block_exceptions.h"
#include "code_block_fourcc_table.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <new>

namespace keldo::xtn::code
{

namespace pbc = pb::container::v1;

namespace
{

// The position in each array is the pipe number, so the order matters, and neither array may be
// shorter than KELDO_CODE_BLOCK_PIPE_COUNT, which bounds the indexing below.
constexpr const char* input_pipe_keys[] = {"data_input_0", "data_input_1", "data_input_2", "clock_input"};
constexpr const char* output_pipe_keys[] = {"data_output_0", "data_output_1", "data_output_2",
                                            "data_output_3"};

// Both conversion directions use these ranges: 5 and 22 are units here, 6 and 21 are not.
bool is_unit(std::int32_t unit)
{
    return (unit >= 1 && unit <= 5) || (unit >= 22 && unit <= 34) || (unit >= 39 && unit <= 42) ||
           (unit >= 50 && unit <= 63);
}

// The product of the counts, false when it overflows.
template <typename T> bool product(const T* values, std::size_t count, std::size_t& result)
{
    // Starting at one makes an empty list yield 1, which gives a scalar its single value; {2, 3,
    // 4} yields 24 and {4, 0} yields 0.
    result = 1;
    // The cast would turn a negative count into a huge one, so callers refuse negative values
    // first.
    for (std::size_t i = 0; i < count; ++i)
        if (__builtin_mul_overflow(result, static_cast<std::size_t>(values[i]), &result))
            return false;
    return true;
}

std::uint64_t now_microseconds()
{
    // system_clock counts from the Unix epoch, which matches the UtcEpoch format that add_time
    // declares; two and a half seconds after the epoch gives 2500000.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

void add_time(pbc::BaseType& container, std::uint64_t stamp, const Keldo_code_block_flag* system_coordinate)
{
    auto* coordinate = container.add_coordinates();
    coordinate->set_mytype(pbc::coordinates::Coordinate::Time);
    // A null pointer means that the flag was not given, and the field then stays unset rather than
    // false.
    if (system_coordinate)
        coordinate->set_systemcoordinate(*system_coordinate != 0);
    auto* time = coordinate->MutableExtension(pbc::coordinates::Time::coordinate);
    time->set_source(pbc::coordinates::Time::Grabber);
    time->set_format(pbc::coordinates::Time::UtcEpoch);
    time->set_stamp(stamp);
}

} // namespace

void Code_block_input_subscription::replace(std::set<std::int32_t> types)
{
    types_ = std::move(types);
    // These flags are derived from the set so that Write_cycle can pass over a whole section of a
    // container without walking it. They must be recomputed whenever types_ changes.
    time_stamps_ = has(Keldo_code_block_data_type_time_stamp);
    data_ = has(Keldo_code_block_data_type_ascii_input) || has(Keldo_code_block_data_type_fourcc_video_input);
    // One PTZ type is enough to open the command section; Write_cycle::commands then checks each
    // type on its own.
    commands_ = has(Keldo_code_block_data_type_ptz_stop) || has(Keldo_code_block_data_type_ptz_button) ||
                has(Keldo_code_block_data_type_ptz_orientation);
    sensors_ = has(Keldo_code_block_data_type_sensor);
}

const std::set<std::int32_t>& code_block_subscribable_data_types()
{
    // A library can subscribe to these types alone. Their number, seven, is also the upper limit
    // for the length of a subscription's type array.
    static const std::set<std::int32_t> types{8, 9, 11, 13, 14, 15, 17};
    return types;
}

Code_block_subscriptions code_block_default_subscriptions()
{
    Code_block_subscriptions subscriptions;
    // The three data pipes start with everything subscribed, so a library that sends no
    // subscription still gets all their input. The clock pipe starts with time stamps only.
    for (int pipe = 0; pipe < 3; ++pipe)
        subscriptions[pipe].replace(code_block_subscribable_data_types());
    subscriptions[3].replace({Keldo_code_block_data_type_time_stamp});
    return subscriptions;
}

std::string code_block_input_pipe_key(std::int32_t number)
{
    return number >= 0 && number < KELDO_CODE_BLOCK_PIPE_COUNT ? input_pipe_keys[number] : "";
}

std::int32_t code_block_input_pipe_number(const std::string& key)
{
    for (std::int32_t i = 0; i < KELDO_CODE_BLOCK_PIPE_COUNT; ++i)
        if (key == input_pipe_keys[i])
            return i;
    // write_input_message tests for this value before it uses the number as an index.
    return -1;
}

std::string code_block_output_pipe_key(std::int32_t number)
{
    // An empty string marks a number out of range; Read_cycle::begin relies on that to fall back
    // to the first data pipe.
    return number >= 0 && number < KELDO_CODE_BLOCK_PIPE_COUNT ? output_pipe_keys[number] : "";
}

std::int32_t convert_unit_to_code_block(std::int32_t unit)
{
    // An unlisted unit becomes 0 instead of failing, so the quantity itself can still go to the
    // library: 6 becomes 0, 22 stays 22.
    return is_unit(unit) ? unit : 0;
}

bool convert_unit_from_code_block(std::int32_t unit, std::int32_t& container_unit)
{
    // In this direction an unlisted unit is refused, not zeroed, and container_unit keeps its old
    // value. 0 is accepted as it stands.
    if (unit != 0 && !is_unit(unit))
        return false;
    container_unit = unit;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

class Code_block_library_instance::Read_cycle
{
  public:
    // One run of reads for an instance. A null output admits log and subscription records only,
    // and with null requests the buffer request ids are ignored.
    Read_cycle(Code_block_library_instance& instance, Code_block_output_collection* output,
               Buffer_requests* requests)
        : instance_(instance), output_(output), requests_(requests),
          prefix_(log::join_with_colon(instance.prefix_, "While calling 'keldo_code_block_read'").str())
    {
    }

    bool run()
    {
        // Each call yields at most one record. The library sets KELDO_CODE_BLOCK_READ_AGAIN in its
        // result to be called once more, and it may do so without having delivered a record.
        for (;;)
        {
            Keldo_code_block_data* data = nullptr;
            const std::int32_t result = instance_.library_->read(&instance_.context_, &data);
            // Failure is tested before the flag, because -1 has every bit set and would look like
            // a wish to be read again. The message being built is dropped, while finished ones
            // stay in the output collection.
            if (result < 0)
            {
                current_.reset();
                return false;
            }
            // A refused record is logged and skipped. It does not change the result of run(),
            // which depends on the library's return value alone.
            if (data)
                handle(*data);
            if (!(result & KELDO_CODE_BLOCK_READ_AGAIN))
                break;
        }
        // Output messages have no end record, so the last one is closed here.
        finish_current();
        return true;
    }

  private:
    void error(const std::string& text) { KELDO_LOG(Error, log::join_with_colon(prefix_, text)); }
    void warning(const std::string& text) { KELDO_LOG(Warning, log::join_with_colon(prefix_, text)); }

    void finish_current()
    {
        // The message is passed on by its shared pointer and not copied, so the buffer addresses
        // gathered in requests_ still point into it.
        if (current_ && output_)
            output_->emplace(current_pipe_, current_);
        current_.reset();
    }

    void handle(const Keldo_code_block_data& data)
    {
        const std::int32_t type = data.data_type;
        // Logs and subscriptions are taken in every cycle. The types that build a message need an
        // output collection, so such a record sent in answer to start, stop or the buffers only
        // gets an error logged.
        const bool accepted = type == Keldo_code_block_data_type_log ||
                              type == Keldo_code_block_data_type_subscription ||
                              (output_ && (type == 7 || type == 8 || type == 10 || type == 12 || type == 13 ||
                                           type == 14 || type == 15 || type == 17));
        if (!accepted)
            return error("Data has unexpected type.");
        if (!data.contents)
            return error("Data contents is invalid.");
        // The message cases below dereference current_, which is null until a begin record has
        // been handled.
        if (type != 1 && type != 2 && type != 7 && !current_)
            return error("Output message data without without preceding output message begin.");
        // The cast of contents rests on data_type alone, so the library must set the two to match.
        switch (type)
        {
        case Keldo_code_block_data_type_log:
            return log_record(*static_cast<const Keldo_code_block_log*>(data.contents));
        case Keldo_code_block_data_type_subscription:
            return subscription(*static_cast<const Keldo_code_block_subscription*>(data.contents));
        case Keldo_code_block_data_type_output_message_begin:
            return begin(*static_cast<const Keldo_code_block_output_message_begin*>(data.contents));
        case Keldo_code_block_data_type_time_stamp:
        {
            // This adds a coordinate beside the one that begin() wrote and does not replace it.
            const auto& stamp = *static_cast<const Keldo_code_block_time_stamp*>(data.contents);
            return add_time(*current_, stamp.stamp, stamp.system_coordinate);
        }
        case Keldo_code_block_data_type_ascii_output:
            return ascii(*static_cast<const Keldo_code_block_ascii_output*>(data.contents));
        case Keldo_code_block_data_type_fourcc_video_output:
            return video(*static_cast<const Keldo_code_block_fourcc_video_output*>(data.contents));
        case Keldo_code_block_data_type_ptz_stop:
        {
            const auto& stop = *static_cast<const Keldo_code_block_ptz_stop*>(data.contents);
            auto* ptz = add_ptz(stop.id);
            ptz->set_stop(stop.stop != 0);
            return;
        }
        case Keldo_code_block_data_type_ptz_button:
        {
            const auto& button = *static_cast<const Keldo_code_block_ptz_button*>(data.contents);
            // Checked before add_ptz, which would already have put a command into the message.
            if (!button.button_id)
                return error("Invalid PTZ button id.");
            add_ptz(button.id)->add_buttonidpressed(button.button_id);
            return;
        }
        case Keldo_code_block_data_type_sensor:
            return sensor(*static_cast<const Keldo_code_block_sensor*>(data.contents));
        case Keldo_code_block_data_type_ptz_orientation:
            return orientation(*static_cast<const Keldo_code_block_ptz_orientation*>(data.contents));
        default:
            return;
        }
    }

    void log_record(const Keldo_code_block_log& record)
    {
        // The cast to log::Severity accepts any number, so the range is tested first.
        if (record.severity < 0 || record.severity > 3)
            return error("Log data has invalid severity.");
        if (!record.text)
            return error("Log data has invalid text.");
        log::Log_record_header header(static_cast<log::Severity>(record.severity));
        log::log_message(header,
                         log::join_with_colon(instance_.prefix_,
                                              log::join_with_colon("Shared Library", record.text).str()));
    }

    void subscription(const Keldo_code_block_subscription& record)
    {
        // Nothing is stored until the whole record has passed, so a refused subscription leaves
        // the earlier ones of all pipes in force.
        if (record.input_pipe_count == 0)
            return error("Subscription data has zero sized input pipe array.");
        if (record.input_pipe_count > KELDO_CODE_BLOCK_PIPE_COUNT)
            return error("Subscription data has too large input pipe array size.");
        if (!record.input_pipes)
            return error("Subscription data has invalid input pipe array.");
        std::set<std::int32_t> pipes;
        for (std::size_t i = 0; i < record.input_pipe_count; ++i)
        {
            const std::int32_t pipe = record.input_pipes[i];
            if (pipe < 0 || pipe >= KELDO_CODE_BLOCK_PIPE_COUNT)
                return error("Subscription data has invalid input pipe.");
            // The set keeps one of each, so {1, 1} gives a warning and still subscribes pipe 1.
            if (!pipes.insert(pipe).second)
                warning("Subscription data has duplicate input pipe.");
        }
        const auto& subscribable = code_block_subscribable_data_types();
        // The limit applies before duplicates are removed, so eight entries are refused even when
        // they all name the same type.
        if (record.data_type_count > subscribable.size())
            return error("Subscription data has too large input message data type subscription array size.");
        // An empty list needs no array. It passes and leaves the named pipes subscribed to
        // nothing, so they get just the begin and end of each message.
        if (record.data_type_count > 0 && !record.data_types)
            return error("Subscription data has invalid input message data type subscription array.");
        std::set<std::int32_t> types;
        for (std::size_t i = 0; i < record.data_type_count; ++i)
        {
            const std::int32_t type = record.data_types[i];
            if (!subscribable.count(type))
                return error("Subscription data has invalid input message data type subscription.");
            if (!types.insert(type).second)
                warning("Subscription data has duplicate input message data type subscription.");
        }
        // The new set takes the place of the old one and is not merged with it. Pipes the record
        // does not name keep theirs.
        for (const auto pipe : pipes)
            instance_.subscriptions_[pipe].replace(types);
    }

    void begin(const Keldo_code_block_output_message_begin& record)
    {
        // A begin record closes the message before it. This has to come first, while current_pipe_
        // still names the pipe of that older message.
        finish_current();
        current_ = std::make_shared<pbc::BaseType>();
        current_->set_sourceid(instance_.data_.instance_id);
        // Each output message gets the time of its creation; the null pointer leaves the system
        // coordinate flag unset.
        add_time(*current_, now_microseconds(), nullptr);
        current_pipe_ = code_block_output_pipe_key(record.output_pipe);
        // A wrong pipe does not discard the message, so the records that follow still have one to
        // go into.
        if (current_pipe_.empty())
        {
            error("Invalid output pipe; using 'Data 0' instead.");
            current_pipe_ = output_pipe_keys[0];
        }
    }

    // A new data item with a zero-filled buffer of the size; null when the
    // buffer cannot be had.
    pbc::data::Data* add_item(const char* data_id, std::size_t size)
    {
        auto* item = current_->add_data();
        // The size comes from the library, and assign can throw std::bad_alloc or
        // std::length_error; the handler catches both through their common base.
        try
        {
            item->mutable_buffer()->assign(size, '\0');
        }
        catch (const std::exception&)
        {
            // Takes the unfinished item out again, so that the message does not carry one without
            // data. Callers stop when they get null.
            current_->mutable_data()->RemoveLast();
            error("Unable to allocate output buffer of " + std::to_string(size) + " bytes.");
            return nullptr;
        }
        // An item without an id of its own is named after the instance.
        item->set_dataid(data_id ? data_id : instance_.data_.instance_id);
        for (const auto& index : instance_.data_.stream_indices)
            item->add_streamindices(index);
        return item;
    }

    void request(std::int32_t id, pbc::data::Data& item)
    {
        // An empty buffer has no first byte to point at, so nothing is queued and the library gets
        // no buffer record for that id.
        if (!requests_ || item.buffer().empty())
            return;
        // requested_ lives as long as one read cycle, so ids are compared within that cycle only.
        // A repeated id is warned about and still queued, which gives one buffer record per
        // request. The text shows the id as unsigned, so -1 appears as 4294967295.
        if (!requested_.insert(id).second)
            warning(
                format("Duplicate buffer request ID '%s'.", std::to_string(static_cast<std::uint32_t>(id)))
                    .str());
        // The address points into the item's own string. It holds as long as the message exists
        // and its buffer is neither resized nor replaced.
        requests_->push_back(
            {id, item.buffer().size(), reinterpret_cast<std::uint8_t*>(&(*item.mutable_buffer())[0])});
    }

    void ascii(const Keldo_code_block_ascii_output& record)
    {
        auto* item = add_item(record.data_id, record.size);
        if (!item)
            return;
        auto* codec = item->mutable_metadata()->mutable_codec();
        codec->set_majortype(pbc::data::Codec::TEXT);
        codec->set_textencoding(pbc::data::Codec::ASCII);
        request(record.buffer_request_id, *item);
    }

    void video(const Keldo_code_block_fourcc_video_output& record)
    {
        const auto entry = find_fourcc(fourcc_from_chars(record.fourcc));
        // The table stores plain integers, so both are checked against the generated enums before
        // the casts further down. Doing this ahead of add_item means that a refused code leaves no
        // item behind.
        if (!entry || !pbc::data::MediaCodecProperties::MediaCodecId_IsValid(entry->codec_id) ||
            !pbc::data::VideoCodecProperties::PixelFormatType_IsValid(entry->pixel_format))
            return error("Invalid FourCC in FourCC video.");
        auto* item = add_item(record.data_id, record.size);
        if (!item)
            return;
        auto* codec = item->mutable_metadata()->mutable_codec();
        codec->set_majortype(pbc::data::Codec::MEDIA);
        codec->set_mediacodec(pbc::data::Codec::VIDEO);
        auto* properties = codec->mutable_properties();
        properties->set_mytype(pbc::data::CodecProperties::MEDIA);
        auto* media = properties->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties);
        media->set_codecid(static_cast<pbc::data::MediaCodecProperties::MediaCodecId>(entry->codec_id));
        auto* video = media->MutableExtension(pbc::data::VideoCodecProperties::VideoProperties);
        video->set_pixelformat(
            static_cast<pbc::data::VideoCodecProperties::PixelFormatType>(entry->pixel_format));
        // Optional properties come as pointers. Null leaves the protobuf field unset, which a
        // reader can tell from a given zero.
        if (record.width)
            video->set_width(*record.width);
        if (record.height)
            video->set_height(*record.height);
        if (record.key_frame)
            video->set_iskeyframe(*record.key_frame != 0);
        // A stride of 0 counts as not given, unlike a width or height of 0, which is stored.
        if (record.line_stride && *record.line_stride != 0)
            video->set_linestride(*record.line_stride);
        request(record.buffer_request_id, *item);
    }

    pbc::commands::PTZ* add_ptz(const char* id)
    {
        // Each PTZ record gets a command of its own, so a stop and a button for the same id become
        // two commands.
        auto* command = current_->add_commands();
        command->set_mytype(pbc::commands::Command::PTZ);
        auto* ptz = command->MutableExtension(pbc::commands::PTZ::ptzCommand);
        if (id)
            ptz->set_id(id);
        return ptz;
    }

    void orientation(const Keldo_code_block_ptz_orientation& record)
    {
        auto* ptz = add_ptz(record.id);
        // Ties each axis to its unit, protobuf type and error text, so that both loops below can
        // treat the three alike. The index into axes is also the index into units.
        struct Axis
        {
            double quantity;
            const std::int32_t* unit;
            pbc::commands::Orientation::OrientationType type;
            const char* refusal;
        };
        const Axis axes[] = {
            {record.roll, record.roll_unit, pbc::commands::Orientation::ROLL, "Invalid roll unit."},
            {record.pitch, record.pitch_unit, pbc::commands::Orientation::PITCH, "Invalid pitch unit."},
            {record.yaw, record.yaw_unit, pbc::commands::Orientation::YAW, "Invalid yaw unit."},
        };
        // An axis without a unit pointer keeps 0 here but gets no units field below, which keeps a
        // missing unit apart from an explicit unit 0.
        std::int32_t units[3] = {};
        for (int i = 0; i < 3; ++i)
            if (axes[i].unit && !convert_unit_from_code_block(*axes[i].unit, units[i]))
                return error(axes[i].refusal);
        for (int i = 0; i < 3; ++i)
        {
            auto* entry = ptz->add_orientation();
            entry->set_myorientation(axes[i].type);
            entry->set_quantity(axes[i].quantity);
            if (axes[i].unit)
                entry->mutable_units()->set_unitvalue(static_cast<pbc::units::Unit::UnitType>(units[i]));
        }
    }

    void sensor(const Keldo_code_block_sensor& record)
    {
        // The whole record is validated before anything is built, and the finished sensor is moved
        // into the message as the last step. A refused or failed sensor therefore leaves the
        // message as it was.
        std::int32_t unit = 0;
        if (record.unit && !convert_unit_from_code_block(*record.unit, unit))
            return error("Invalid sensor unit.");
        if (record.data_type < 1 || record.data_type > 7)
            return error("Invalid sensor data.");
        if (record.dimension_count > 0 && !record.dimensions)
            return error("Invalid sensor dimension array.");
        // Must come before product(), whose cast would turn -1 into the largest std::size_t.
        for (std::size_t i = 0; i < record.dimension_count; ++i)
            if (record.dimensions[i] < 0)
                return error("Negative sensor dimension.");
        // This is how many values the library's array must hold: no dimensions give 1, {4} gives 4
        // and {2, 3} gives 6.
        std::size_t count = 0;
        if (!product(record.dimensions, record.dimension_count, count))
            return error("Sensor dimensions are too large.");
        // The order follows data_type minus one, so data type 3 selects the double array at index
        // 2. The error texts below use the same order, and the two must be changed together.
        const void* arrays[] = {record.string_values,       record.integer_values,
                                record.double_values,       record.float_values,
                                record.long_values,         record.unsigned_integer_values,
                                record.unsigned_long_values};
        static const char* const array_errors[] = {
            "Invalid sensor string value array.",       "Invalid sensor integer value array.",
            "Invalid sensor double value array.",       "Invalid sensor float value array.",
            "Invalid sensor long value array.",         "Invalid sensor unsigned integer value array.",
            "Invalid sensor unsigned long value array."};
        for (int i = 0; i < 7; ++i)
        {
            // The array of the declared type may be null only when no values are expected. The
            // other six must be null, so a record cannot carry two kinds of values.
            const bool own = i + 1 == record.data_type;
            if ((own && !arrays[i] && count > 0) || (!own && arrays[i]))
                return error(array_errors[i]);
        }
        if (record.metadata_dimension_count > 0 && !record.metadata_dimensions)
            return error("Invalid sensor metadata dimension array.");
        for (std::size_t i = 0; i < record.metadata_dimension_count; ++i)
            if (record.metadata_dimensions[i] < 0)
                return error("Negative sensor metadata dimension.");
        // An empty list of metadata dimensions has the product 1 and so calls for one text. A
        // library without metadata sends a single dimension of 0, the form that
        // Write_cycle::build_sensor uses too.
        std::size_t metadata_count = 0;
        if (!product(record.metadata_dimensions, record.metadata_dimension_count, metadata_count))
            return error("Sensor metadata dimensions are too large.");
        if (metadata_count > 0 && !record.metadata)
            return error("Invalid sensor metadata array.");
        // The texts are later copied from C strings, which must not be null, so each pointer is
        // checked up front; the string values get the same check next.
        for (std::size_t i = 0; i < metadata_count; ++i)
            if (!record.metadata[i])
                return error("Invalid sensor metadata array.");
        if (record.data_type == Keldo_code_block_sensor_data_type_string)
            for (std::size_t i = 0; i < count; ++i)
                if (!record.string_values[i])
                    return error(array_errors[0]);

        pbc::sensors::Sensor sensor;
        if (record.name)
            sensor.set_name(record.name);
        if (record.unit)
            sensor.mutable_units()->set_unitvalue(static_cast<pbc::units::Unit::UnitType>(unit));
        // The number of dimensions alone decides the structure: {1} is a vector of one value and
        // not a scalar, and three or more dimensions still make a matrix.
        sensor.set_structure(record.dimension_count == 0   ? pbc::sensors::Sensor::SCALAR
                             : record.dimension_count == 1 ? pbc::sensors::Sensor::VECTOR
                                                           : pbc::sensors::Sensor::MATRIX);
        sensor.set_data(static_cast<pbc::sensors::Sensor::DataType>(record.data_type));
        // Copying large arrays can run out of memory. The local sensor is then discarded, and the
        // read cycle goes on with the next record.
        try
        {
            switch (record.data_type)
            {
            case 1:
                for (std::size_t i = 0; i < count; ++i)
                    sensor.add_strvalue(record.string_values[i]);
                break;
            case 2:
                sensor.mutable_intvalue()->Add(record.integer_values, record.integer_values + count);
                break;
            case 3:
                sensor.mutable_doublevalue()->Add(record.double_values, record.double_values + count);
                break;
            case 4:
                sensor.mutable_floatvalue()->Add(record.float_values, record.float_values + count);
                break;
            case 5:
                sensor.mutable_longvalue()->Add(record.long_values, record.long_values + count);
                break;
            case 6:
                sensor.mutable_unsignedintvalue()->Add(record.unsigned_integer_values,
                                                       record.unsigned_integer_values + count);
                break;
            case 7:
                sensor.mutable_unsignedlongvalue()->Add(record.unsigned_long_values,
                                                        record.unsigned_long_values + count);
                break;
            }
            for (std::size_t i = 0; i < metadata_count; ++i)
                sensor.add_metadata(record.metadata[i]);
        }
        catch (const std::bad_alloc&)
        {
            return error("Sensor values are too large.");
        }
        // A scalar is stored with a single dimension of 1, which build_sensor turns back into a
        // record without dimensions.
        if (record.dimension_count == 0)
            sensor.add_dimension(1);
        for (std::size_t i = 0; i < record.dimension_count; ++i)
            sensor.add_dimension(record.dimensions[i]);
        // Without metadata texts the dimensions are dropped, so a {0} from the library leaves the
        // field empty; build_sensor makes a {0} of that again.
        if (metadata_count != 0)
            for (std::size_t i = 0; i < record.metadata_dimension_count; ++i)
                sensor.add_metadatadimension(record.metadata_dimensions[i]);
        *current_->add_sensors() = std::move(sensor);
    }

    Code_block_library_instance& instance_;
    Code_block_output_collection* output_;
    Buffer_requests* requests_;
    std::string prefix_;
    // Null between messages: begin() sets it, and finish_current() or a failed read clears it.
    std::shared_ptr<pbc::BaseType> current_;
    std::string current_pipe_;
    std::set<std::int32_t> requested_;
};

// ---------------------------------------------------------------------------
// Writing

class Code_block_library_instance::Write_cycle
{
  public:
    // Sends records to the library for one instance. It owns the small values and pointer lists
    // that the records refer to, so those stay valid until it is destroyed.
    explicit Write_cycle(Code_block_library_instance& instance)
        : instance_(instance),
          prefix_(log::join_with_colon(instance.prefix_, "While calling 'keldo_code_block_write'").str())
    {
    }

    bool write(std::int32_t type, void* contents)
    {
        // The record lives on the stack, so the library can use the structure itself only during
        // the call.
        Keldo_code_block_data data{type, contents};
        return instance_.library_->write(&instance_.context_, &data) >= 0;
    }

    bool write_input_message(const std::string& pipe_key, const pbc::BaseType& container,
                             const std::string& sender)
    {
        const std::int32_t pipe = code_block_input_pipe_number(pipe_key);
        // An unknown key ends here, before the library has seen any record of the message.
        if (pipe < 0)
            return false;
        // Subscriptions are replaced in read cycles and not while a message is being written, so
        // the filter stays the same from begin to end.
        const auto& subscription = instance_.subscriptions_[pipe];
        Keldo_code_block_input_message_begin begin{pipe, sender.c_str(), container.sourceid().c_str()};
        if (!write(Keldo_code_block_data_type_input_message_begin, &begin))
            return false;
        // The sections go out in a fixed order: time stamps, data, commands, sensors. The first
        // failed write ends the message, and no end record follows it.
        if (subscription.time_stamps() && !time_stamps(container))
            return false;
        if (subscription.data() && !data_items(container, subscription))
            return false;
        if (subscription.commands() && !commands(container, subscription))
            return false;
        if (subscription.sensors() && !sensors(container))
            return false;
        // Written even when the subscriptions let nothing else through, so each begin that goes
        // well is closed.
        return write(Keldo_code_block_data_type_input_message_end, nullptr);
    }

    bool write_buffers(const Buffer_requests& requests)
    {
        for (const auto& request : requests)
        {
            // The id is the one the library chose in its output record, which lets it tell which
            // item the buffer belongs to.
            Keldo_code_block_buffer buffer{request.id, request.size, request.data};
            if (!write(Keldo_code_block_data_type_buffer, &buffer))
                return false;
        }
        return true;
    }

  private:
    template <typename T> const T* keep(T value)
    {
        // Records point to their optional values, so these need a place that does not move. Adding
        // to the end of a deque leaves its elements where they are, while a vector may relocate
        // them. Looking the deque up by type requires the three element types to be different.
        return &std::get<std::deque<T>>(storage_).emplace_back(value);
    }

    const char* const* texts(const google::protobuf::RepeatedPtrField<std::string>& strings)
    {
        if (strings.empty())
            return nullptr;
        // Only the addresses are listed; the strings stay in the container, which must not change
        // while the library uses them. The list is complete before data() is taken, since growing
        // it could move its elements.
        auto& list = text_lists_.emplace_back();
        for (const auto& s : strings)
            list.push_back(s.c_str());
        return list.data();
    }

    bool time_stamps(const pbc::BaseType& container)
    {
        for (const auto& coordinate : container.coordinates())
        {
            if (coordinate.mytype() != pbc::coordinates::Coordinate::Time ||
                !coordinate.HasExtension(pbc::coordinates::Time::coordinate))
                continue;
            const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
            // Only the source and format that add_time writes are passed on; other times are
            // skipped without a log line.
            if (time.source() != pbc::coordinates::Time::Grabber ||
                time.format() != pbc::coordinates::Time::UtcEpoch)
                continue;
            Keldo_code_block_time_stamp stamp{coordinate.has_systemcoordinate()
                                                  ? keep<Keldo_code_block_flag>(coordinate.systemcoordinate())
                                                  : nullptr,
                                              time.stamp()};
            if (!write(Keldo_code_block_data_type_time_stamp, &stamp))
                return false;
        }
        return true;
    }

    bool data_items(const pbc::BaseType& container, const Code_block_input_subscription& subscription)
    {
        for (const auto& item : container.data())
        {
            // An item that lacks a part the record needs, or whose type is not subscribed, is
            // passed over, and the walk goes on with the next one.
            if (!item.has_buffer() || !item.has_metadata())
                continue;
            const auto& codec = item.metadata().codec();
            const char* data_id = item.has_dataid() ? item.dataid().c_str() : nullptr;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.buffer().data());
            const std::size_t index_count = static_cast<std::size_t>(item.streamindices_size());
            if (codec.majortype() == pbc::data::Codec::TEXT &&
                codec.textencoding() == pbc::data::Codec::ASCII &&
                subscription.has(Keldo_code_block_data_type_ascii_input))
            {
                Keldo_code_block_ascii_input record{data_id, item.buffer().size(), bytes, index_count,
                                                    texts(item.streamindices())};
                if (!write(Keldo_code_block_data_type_ascii_input, &record))
                    return false;
            }
            else if (codec.majortype() == pbc::data::Codec::MEDIA &&
                     codec.mediacodec() == pbc::data::Codec::VIDEO &&
                     subscription.has(Keldo_code_block_data_type_fourcc_video_input) &&
                     codec.has_properties() &&
                     codec.properties().HasExtension(pbc::data::MediaCodecProperties::MediaProperties))
            {
                const auto& media =
                    codec.properties().GetExtension(pbc::data::MediaCodecProperties::MediaProperties);
                if (!media.has_codecid() ||
                    !media.HasExtension(pbc::data::VideoCodecProperties::VideoProperties))
                    continue;
                const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
                if (!video.has_pixelformat())
                    continue;
                // Several codes can stand for one pair. The list is ascending, so front() is the
                // lowest of them, and the same pair always gives the same code. An item whose pair
                // has no code is left out.
                const auto codes = fourccs_of(media.codecid(), video.pixelformat());
                if (codes.empty())
                    continue;
                Keldo_code_block_fourcc_video_input record{};
                record.data_id = data_id;
                record.size = item.buffer().size();
                record.buffer = bytes;
                record.stream_index_count = index_count;
                record.stream_indices = texts(item.streamindices());
                // Exactly four bytes are copied, the first from the lowest byte of the code, and
                // no terminator is added.
                std::memcpy(record.fourcc, fourcc_to_text(codes.front()).data(), 4);
                // For this and the next three properties, null tells the library that the
                // container does not state the value.
                record.width = video.has_width() ? keep<std::uint32_t>(video.width()) : nullptr;
                record.height = video.has_height() ? keep<std::uint32_t>(video.height()) : nullptr;
                record.key_frame =
                    video.has_iskeyframe() ? keep<Keldo_code_block_flag>(video.iskeyframe()) : nullptr;
                record.line_stride =
                    video.has_linestride() ? keep<std::uint32_t>(video.linestride()) : nullptr;
                if (!write(Keldo_code_block_data_type_fourcc_video_input, &record))
                    return false;
            }
        }
        return true;
    }

    bool commands(const pbc::BaseType& container, const Code_block_input_subscription& subscription)
    {
        for (const auto& command : container.commands())
        {
            if (command.mytype() != pbc::commands::Command::PTZ ||
                !command.HasExtension(pbc::commands::PTZ::ptzCommand))
                continue;
            const auto& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
            const char* id = ptz.has_id() ? ptz.id().c_str() : nullptr;
            // has_stop() separates an explicit false, which is written as 0, from a command that
            // says nothing about stopping.
            if (subscription.has(Keldo_code_block_data_type_ptz_stop) && ptz.has_stop())
            {
                Keldo_code_block_ptz_stop record{id, static_cast<Keldo_code_block_flag>(ptz.stop())};
                if (!write(Keldo_code_block_data_type_ptz_stop, &record))
                    return false;
            }
            // One command can list several buttons; each becomes a record of its own with the same
            // id, in the container's order.
            if (subscription.has(Keldo_code_block_data_type_ptz_button))
                for (const auto& button : ptz.buttonidpressed())
                {
                    Keldo_code_block_ptz_button record{id, button.c_str()};
                    if (!write(Keldo_code_block_data_type_ptz_button, &record))
                        return false;
                }
            if (subscription.has(Keldo_code_block_data_type_ptz_orientation) && !orientation(ptz, id))
                return false;
        }
        return true;
    }

    bool orientation(const pbc::commands::PTZ& ptz, const char* id)
    {
        struct Found
        {
            bool found = false;
            double quantity = 0.0;
            const std::int32_t* unit = nullptr;
        } axes[3];
        int found = 0;
        for (const auto& entry : ptz.orientation())
        {
            // The offset from ROLL is the slot: 0 for roll, 1 for pitch, 2 for yaw. An entry
            // without a quantity, with another type or for an axis already seen is not counted,
            // and that makes the test after the loop pass over the command.
            const int axis = entry.myorientation() - pbc::commands::Orientation::ROLL;
            if (!entry.has_quantity() || axis < 0 || axis > 2 || axes[axis].found)
                continue;
            // Roll, pitch and a second roll leave this at 2 against three entries, so the whole
            // command is skipped rather than sent in part.
            ++found;
            axes[axis].found = true;
            axes[axis].quantity = entry.quantity();
            if (entry.has_units())
                axes[axis].unit = keep<std::int32_t>(convert_unit_to_code_block(entry.units().unitvalue()));
        }
        // Only commands made of roll, pitch and yaw, each once, are written.
        if (found != ptz.orientation_size())
            return true;
        // An axis that the command leaves out goes as quantity 0.0 with a null unit, so a yaw of
        // 10 alone is sent as 0, 0 and 10.
        Keldo_code_block_ptz_orientation record{
            id,           axes[0].quantity, axes[0].unit, axes[1].quantity,
            axes[1].unit, axes[2].quantity, axes[2].unit};
        return write(Keldo_code_block_data_type_ptz_orientation, &record);
    }

    bool sensors(const pbc::BaseType& container)
    {
        for (const auto& sensor : container.sensors())
        {
            const auto structure = sensor.structure();
            // Sensors of another structure or data type are skipped without a log line, which also
            // means that build_sensor meets just these three structures.
            if (structure != pbc::sensors::Sensor::SCALAR && structure != pbc::sensors::Sensor::VECTOR &&
                structure != pbc::sensors::Sensor::MATRIX)
                continue;
            if (sensor.data() < 1 || sensor.data() > 7)
                continue;
            Keldo_code_block_sensor record{};
            // A sensor whose counts do not agree is logged and left out while the message goes on.
            // Only a failed write to the library ends it.
            if (!build_sensor(sensor, record))
            {
                KELDO_LOG(Warning, log::join_with_colon(prefix_, "Unable to write sensor."));
                continue;
            }
            if (!write(Keldo_code_block_data_type_sensor, &record))
                return false;
        }
        return true;
    }

    // Fills the record with pointers into the sensor and into this object's storage; the value
    // arrays are not copied. It expects a zeroed record, since it sets only the fields that apply.
    // False means that values, dimensions or metadata do not fit together, and the record is then
    // only partly filled.
    bool build_sensor(const pbc::sensors::Sensor& sensor, Keldo_code_block_sensor& record)
    {
        std::size_t values = 0;
        switch (sensor.data())
        {
        case 1:
            values = sensor.strvalue_size();
            record.string_values = texts(sensor.strvalue());
            break;
        case 2:
            values = sensor.intvalue_size();
            // An empty field goes out as a null array, as in the other cases. Read_cycle::sensor
            // accepts the same form when no values are expected.
            record.integer_values = values ? sensor.intvalue().data() : nullptr;
            break;
        case 3:
            values = sensor.doublevalue_size();
            record.double_values = values ? sensor.doublevalue().data() : nullptr;
            break;
        case 4:
            values = sensor.floatvalue_size();
            record.float_values = values ? sensor.floatvalue().data() : nullptr;
            break;
        case 5:
            values = sensor.longvalue_size();
            // Protobuf's 64-bit integer can be a different type from std::int64_t of the same
            // width, hence the cast.
            record.long_values =
                values ? reinterpret_cast<const std::int64_t*>(sensor.longvalue().data()) : nullptr;
            break;
        case 6:
            values = sensor.unsignedintvalue_size();
            record.unsigned_integer_values = values ? sensor.unsignedintvalue().data() : nullptr;
            break;
        case 7:
            values = sensor.unsignedlongvalue_size();
            record.unsigned_long_values =
                values ? reinterpret_cast<const std::uint64_t*>(sensor.unsignedlongvalue().data()) : nullptr;
            break;
        default:
            return false;
        }
        const auto& dimension = sensor.dimension();
        // Comes before product() for the same reason as on the reading side: the cast there would
        // hide the sign.
        for (const auto d : dimension)
            if (d < 0)
                return false;
        std::size_t p = 0;
        if (!product(dimension.data(), static_cast<std::size_t>(dimension.size()), p))
            return false;
        switch (sensor.structure())
        {
        case pbc::sensors::Sensor::SCALAR:
            // The container may give a scalar no dimension or a single 1. The record's dimension
            // count stays 0 in both cases.
            if (values != 1 || !(dimension.empty() || (dimension.size() == 1 && dimension[0] == 1)))
                return false;
            break;
        case pbc::sensors::Sensor::VECTOR:
            if (dimension.empty())
            {
                // A vector may leave its dimension out, and five values then go out with {5}. The
                // dimension is a signed 32-bit number, so a larger count cannot be expressed.
                if (values > static_cast<std::size_t>(INT32_MAX))
                    return false;
                record.dimension_count = 1;
                record.dimensions = keep<std::int32_t>(static_cast<std::int32_t>(values));
            }
            else if (dimension.size() == 1 && p == values)
            {
                record.dimension_count = 1;
                record.dimensions = dimension.data();
            }
            else
                return false;
            break;
        default:
            // This is the matrix case. {2, 3} needs exactly 6 values, and a single dimension is
            // refused even when it matches the number of values.
            if (dimension.size() < 2 || p != values)
                return false;
            record.dimension_count = static_cast<std::size_t>(dimension.size());
            record.dimensions = dimension.data();
            break;
        }
        const std::size_t metadata = static_cast<std::size_t>(sensor.metadata_size());
        const auto& metadata_dimension = sensor.metadatadimension();
        if (metadata == 0 && metadata_dimension.empty())
        {
            // Having no metadata is sent as one dimension of 0, because an empty dimension list
            // stands for one text.
            record.metadata_dimension_count = 1;
            record.metadata_dimensions = keep<std::int32_t>(0);
        }
        else
        {
            for (const auto d : metadata_dimension)
                if (d < 0)
                    return false;
            // With no dimensions the product is 1, so one text passes and two do not; {2, 2} needs
            // four texts.
            std::size_t m = 0;
            if (!product(metadata_dimension.data(), static_cast<std::size_t>(metadata_dimension.size()), m) ||
                m != metadata)
                return false;
            record.metadata_dimension_count = static_cast<std::size_t>(metadata_dimension.size());
            record.metadata_dimensions = metadata_dimension.empty() ? nullptr : metadata_dimension.data();
            record.metadata = texts(sensor.metadata());
        }
        record.name = sensor.has_name() ? sensor.name().c_str() : nullptr;
        // Null says that the sensor has no unit, whereas a unit outside the known ranges arrives
        // as 0.
        record.unit = sensor.has_units()
                          ? keep<std::int32_t>(convert_unit_to_code_block(sensor.units().unitvalue()))
                          : nullptr;
        record.data_type = sensor.data();
        return true;
    }

    Code_block_library_instance& instance_;
    std::string prefix_;
    // One deque for each kind of value that keep() stores. Nothing is removed while the object
    // lives, so pointers handed out earlier stay good.
    std::tuple<std::deque<Keldo_code_block_flag>, std::deque<std::uint32_t>, std::deque<std::int32_t>>
        storage_;
    std::deque<std::vector<const char*>> text_lists_;
};

// ---------------------------------------------------------------------------

Code_block_library_instance::Code_block_library_instance(const std::string& display_name,
                                                         Code_block_instance_data data,
                                                         const boost::filesystem::path& library)
    : prefix_(format("%s '%s'", display_name, data.instance_id).str()), data_(std::move(data))
{
    // prefix_ reads the instance id from data, and data_ then takes data over by move. Members are
    // initialised in the order of their declaration, so prefix_ has to be declared ahead of data_.
    library_ = std::make_unique<Code_block_shared_library>(prefix_, library);
    // These entries and context_ hold raw pointers into data_, so data_ must not change while the
    // library is open.
    for (const auto& [key, value] : data_.key_values)
        key_values_.push_back({key.c_str(), value.c_str()});
    context_.user_context = nullptr;
    context_.instance_id = data_.instance_id.c_str();
    context_.key_value_count = key_values_.size();
    // Taken after the last push_back, which could have moved the elements; nothing may be added to
    // key_values_ from here on.
    context_.key_values = key_values_.empty() ? nullptr : key_values_.data();
    // Set before the first read cycle, in which the library can already replace them.
    subscriptions_ = code_block_default_subscriptions();
    // A library that fails to open is not closed; the exception leaves before opened_ is set.
    if (library_->open(&context_) < 0)
        throw Shared_library_open_error();
    opened_ = true;
    // The destructor does not run for an object whose constructor throws, so a failure here has to
    // call close itself. The cycle has no output collection, so the library can log and subscribe
    // but not send messages yet.
    if (!read_cycle(nullptr, nullptr))
    {
        library_->close(&context_);
        throw Shared_library_read_error();
    }
}

Code_block_library_instance::~Code_block_library_instance()
{
    if (opened_)
        library_->close(&context_);
}

bool Code_block_library_instance::read_cycle(Code_block_output_collection* output, Buffer_requests* requests)
{
    return Read_cycle(*this, output, requests).run();
}

bool Code_block_library_instance::write_and_read(std::int32_t type)
{
    // Both results are taken before they are combined. Using && on the calls themselves would skip
    // the read after a failed write, and with it the log records the library may have about the
    // failure.
    const bool written = Write_cycle(*this).write(type, nullptr);
    const bool read = read_cycle(nullptr, nullptr);
    return written && read;
}

bool Code_block_library_instance::start()
{
    return write_and_read(Keldo_code_block_data_type_start);
}
bool Code_block_library_instance::stop()
{
    return write_and_read(Keldo_code_block_data_type_stop);
}

bool Code_block_library_instance::process(const std::string& input_pipe_key, const pbc::BaseType& container,
                                          const std::string& sender, Code_block_output_collection& output)
{
    // The writer lives until process returns, so the values and lists it stored for the input
    // message stay valid through the read cycles and the buffer records.
    Write_cycle writer(*this);
    if (!writer.write_input_message(input_pipe_key, container, sender))
    {
        // The call has failed already, so this result is ignored; the read still picks up log
        // records and subscription changes.
        read_cycle(nullptr, nullptr);
        return false;
    }
    Buffer_requests requests;
    // Messages gather in a local collection, so the caller's output stays untouched unless every
    // step succeeds.
    Code_block_output_collection collected;
    if (!read_cycle(&collected, &requests))
        return false;
    if (!requests.empty())
    {
        // The requests point into the buffers of the collected messages, so the library must get
        // them before the messages are passed on. The read after that runs even when a write
        // failed, and it accepts no further messages.
        const bool written = writer.write_buffers(requests);
        const bool read = read_cycle(nullptr, nullptr);
        if (!written || !read)
            return false;
    }
    output.insert(collected.begin(), collected.end());
    return true;
}

} // namespace keldo::xtn::code
