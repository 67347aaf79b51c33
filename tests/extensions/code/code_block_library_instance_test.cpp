/*
 * Plays the library's side of the conversation with Code_block_library_instance. The scripted
 * shared library passes its open, read, write and close calls to one hook function, which records
 * them as text in the current Script and answers reads from a queue the test has filled.
 * Processing an input message writes a begin, the subscribed records and an end, then reads
 * records until the library ends the cycle, and finally hands out the buffers that were requested.
 * Tests compare the recorded calls, the captured log and the collected output. Opening an instance
 * already runs one read cycle, so it matters whether a test queues its reads before or after
 * opening.
 */
#include "code_block_exceptions.h"
#include "code_block_library_instance.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <boost/dll/shared_library.hpp>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>

namespace keldo::xtn::code
{
namespace
{

namespace pbc = pb::container::v1;

const std::string scripted = std::string(KELDO_TEST_CODE_BLOCK_LIBRARY_DIR) + "/cb_scripted.so";
const std::string instance_prefix = "Code Block 'cb1'";
const std::string read_prefix = instance_prefix + ": While calling 'keldo_code_block_read': ";
const std::string write_prefix = instance_prefix + ": While calling 'keldo_code_block_write': ";

using Read = std::function<std::int32_t(Keldo_code_block_data**)>;

// The library's side of the conversation, driven by the test.
struct Script
{
    std::vector<std::string> calls;   // what the library saw
    std::deque<Read> reads;           // one entry per read call; empty: nothing, end of cycle
    std::int32_t fail_write_type = 0; // a write of this type returns -1
    // Owns whatever the queued records point to. A shared_ptr<void> still destroys its object with
    // the right type, so values of different types can share one list.
    std::vector<std::shared_ptr<void>> storage;

    // Moves a value to the heap and returns an address that stays valid while 'storage' holds it.
    // Growing the vector moves only the shared pointers and not the objects.
    template <typename T> T* keep(T value)
    {
        auto p = std::make_shared<T>(value);
        storage.push_back(p);
        return p.get();
    }
    // The pointer refers to the kept string and not to the argument, which may be a temporary.
    const char* text(const std::string& s) { return keep(s)->c_str(); }
    // One read delivering a record of the type, asking to be called again.
    template <typename T> void deliver(std::int32_t type, T contents, std::int32_t result = 2)
    {
        // The record and its contents are both kept, because the host gets plain pointers to them
        // after this function has returned.
        auto* record = keep(Keldo_code_block_data{type, keep(contents)});
        reads.push_back(
            [record, result](Keldo_code_block_data** data)
            {
                *data = record;
                // The result steers the host: 2 delivers a record and asks for another read, 0
                // ends the cycle, and a negative value makes it fail.
                return result;
            });
    }
    // Gives a record whose type may be valid but whose contents pointer is null, which 'deliver'
    // cannot produce.
    void deliver_null_contents(std::int32_t type)
    {
        auto* record = keep(Keldo_code_block_data{type, nullptr});
        reads.push_back(
            [record](Keldo_code_block_data** data)
            {
                *data = record;
                return 2;
            });
    }
    // Ends a cycle without a record, leaving the host's pointer untouched. An exhausted queue ends
    // the cycle with 0 as well, so this is essential only for a negative result.
    void end_cycle(std::int32_t result = 0)
    {
        reads.push_back([result](Keldo_code_block_data**) { return result; });
    }
};

// The hook is a plain function and carries no state of its own, so it finds the running test's
// script here. Null outside SetUp and TearDown.
Script* script = nullptr;

// Absent optional fields become "-", so an expected line can tell a missing value from a zero or
// an empty text.
std::string opt(const char* s)
{
    return s ? s : "-";
}
template <typename T> std::string opt(const T* p)
{
    if (!p)
        return "-";
    std::ostringstream out;
    // The unary plus promotes small integer types, so that a flag prints as a number and not as a
    // character.
    out << +*p;
    return out.str();
}

// Turns a written record into one line of text while the write call is still running, so no
// pointer of the host is kept. For a buffer record it also does the library's work and fills the
// buffer.
std::string describe_write(const Keldo_code_block_data& data)
{
    std::ostringstream out;
    switch (data.data_type)
    {
    case 3:
        return "start";
    case 4:
        return "stop";
    case 5:
    {
        // The data type alone says what 'contents' points to, so each case has to cast to the
        // struct that belongs to its number.
        const auto& r = *static_cast<const Keldo_code_block_input_message_begin*>(data.contents);
        out << "begin " << r.input_pipe << " " << r.sender << " " << r.source_id;
        break;
    }
    case 6:
        return "end";
    case 8:
    {
        const auto& r = *static_cast<const Keldo_code_block_time_stamp*>(data.contents);
        out << "time " << r.stamp << " " << opt(r.system_coordinate);
        break;
    }
    case 9:
    {
        const auto& r = *static_cast<const Keldo_code_block_ascii_input*>(data.contents);
        // The text is taken by its size and does not depend on a terminating zero.
        out << "ascii " << opt(r.data_id) << " "
            << std::string(reinterpret_cast<const char*>(r.buffer), r.size);
        for (std::size_t i = 0; i < r.stream_index_count; ++i)
            out << " " << r.stream_indices[i];
        break;
    }
    case 11:
    {
        const auto& r = *static_cast<const Keldo_code_block_fourcc_video_input*>(data.contents);
        // Four characters are printed as the code, and the fifth one as a number at the end: "pad
        // 0" confirms the terminator.
        out << "video " << opt(r.data_id) << " " << r.size << " " << std::string(r.fourcc, 4) << " "
            << opt(r.width) << "x" << opt(r.height) << " key " << opt(r.key_frame) << " stride "
            << opt(r.line_stride) << " pad " << int(r.fourcc[4]);
        break;
    }
    case 13:
    {
        const auto& r = *static_cast<const Keldo_code_block_ptz_stop*>(data.contents);
        out << "ptz_stop " << opt(r.id) << " " << int(r.stop);
        break;
    }
    case 14:
    {
        const auto& r = *static_cast<const Keldo_code_block_ptz_button*>(data.contents);
        out << "button " << opt(r.id) << " " << r.button_id;
        break;
    }
    case 15:
    {
        const auto& r = *static_cast<const Keldo_code_block_sensor*>(data.contents);
        out << "sensor " << opt(r.name) << " unit " << opt(r.unit) << " type " << r.data_type << " dims";
        // The number of values is the product of the dimensions. Without dimensions it stays 1,
        // which is the single value of a scalar.
        std::size_t count = 1;
        for (std::size_t i = 0; i < r.dimension_count; ++i)
        {
            out << " " << r.dimensions[i];
            count *= static_cast<std::size_t>(r.dimensions[i]);
        }
        out << " values";
        for (std::size_t i = 0; i < count; ++i)
        {
            // The sensor's type selects the one array that is read; the other pointers are not
            // touched.
            if (r.data_type == 3)
                out << " " << r.double_values[i];
            else if (r.data_type == 2)
                out << " " << r.integer_values[i];
            else if (r.data_type == 1)
                out << " " << r.string_values[i];
        }
        out << " meta dims";
        // Metadata follows the same rule, so no dimensions would mean one string. A sensor without
        // metadata is therefore expected with one dimension of 0, which makes the product 0 and
        // reads nothing.
        std::size_t m = 1;
        for (std::size_t i = 0; i < r.metadata_dimension_count; ++i)
        {
            out << " " << r.metadata_dimensions[i];
            m *= static_cast<std::size_t>(r.metadata_dimensions[i]);
        }
        for (std::size_t i = 0; i < m; ++i)
            out << " " << r.metadata[i];
        break;
    }
    case 16:
    {
        const auto& r = *static_cast<const Keldo_code_block_buffer*>(data.contents);
        out << "buffer " << r.buffer_request_id << " " << r.size;
        // The buffer has to arrive zero-filled. A stray byte changes the recorded line, so the
        // comparison in the test fails.
        for (std::size_t i = 0; i < r.size; ++i)
            if (r.data[i] != 0)
                return "buffer not zero-filled";
        // The fill character depends on the request id, which shows later where the buffer went:
        // id 5 writes 'F', so three bytes become "FFF".
        std::memset(r.data, 'A' + r.buffer_request_id, r.size);
        break;
    }
    case 17:
    {
        const auto& r = *static_cast<const Keldo_code_block_ptz_orientation*>(data.contents);
        out << "orientation " << opt(r.id) << " " << r.roll << " " << opt(r.roll_unit) << " " << r.pitch
            << " " << opt(r.pitch_unit) << " " << r.yaw << " " << opt(r.yaw_unit);
        break;
    }
    default:
        out << "type " << data.data_type;
    }
    return out.str();
}

// Entry point for every call the scripted library receives. What 'argument' points to depends on
// the function: the record itself for a write, the host's record pointer for a read. Any name
// other than open, close and write is handled as a read.
extern "C" std::int32_t hook(const char* function, Keldo_code_block_context* context, void* argument)
{
    const std::string name = function;
    if (name == "open")
    {
        // Key-value pairs get lines of their own after the open line, in the order the host passed
        // them.
        script->calls.push_back(std::string("open ") + context->instance_id);
        for (std::size_t i = 0; i < context->key_value_count; ++i)
            script->calls.push_back(std::string("kv ") + context->key_values[i].key + "=" +
                                    context->key_values[i].value);
        return 0;
    }
    if (name == "close")
    {
        script->calls.push_back("close");
        return 0;
    }
    if (name == "write")
    {
        const auto& data = *static_cast<Keldo_code_block_data*>(argument);
        // Recorded before the result is chosen, so a write that fails still appears among the
        // calls.
        script->calls.push_back(describe_write(data));
        return data.data_type == script->fail_write_type ? -1 : 0;
    }
    auto** data = static_cast<Keldo_code_block_data**>(argument);
    if (*data != nullptr)
        return -100; // the host must clear the pointer
    // With nothing queued the library has no record to give and the cycle ends, so tests that do
    // not care about reads need no script.
    if (script->reads.empty())
        return 0;
    // Copied before it is removed, since popping destroys the stored function. It is already off
    // the queue when it runs.
    const Read read = script->reads.front();
    script->reads.pop_front();
    return read(data);
}

// Connects the scripted library to this test's Script for the duration of one test.
class Code_block_library_instance_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Set before the hook is installed, because the hook uses the pointer without checking it.
        script = &script_;
        // Loading a file that is already loaded gives the same module, so a hook installed through
        // this handle also serves the instance that opens the library later.
        library_ = boost::dll::shared_library(scripted);
        library_.get<void(decltype(&hook))>("cb_scripted_set_hooks")(&hook);
    }
    void TearDown() override
    {
        // The instance goes first: destroying it calls close, which still needs the hook and the
        // script.
        instance_.reset();
        library_.get<void(decltype(&hook))>("cb_scripted_set_hooks")(nullptr);
        script = nullptr;
    }

    Code_block_library_instance& open(std::vector<std::string> stream_indices = {"1"})
    {
        // Any earlier instance is closed only after the new one has been constructed, as the
        // assignment comes last. A loop over cases can therefore call this repeatedly.
        instance_ = std::make_unique<Code_block_library_instance>(
            "Code Block", Code_block_instance_data{"cb1", std::move(stream_indices), {{"k", "v"}}}, scripted);
        // Drops the lines of the new open and of the old close, so tests see only what follows. A
        // constructor that throws skips this, and the calls remain for inspection.
        script_.calls.clear();
        return *instance_;
    }

    Script script_;
    boost::dll::shared_library library_;
    std::unique_ptr<Code_block_library_instance> instance_;
};

// Mixes what should and should not be written. Of the four times only 100 and 400 are expected,
// being both Grabber and UtcEpoch; 200 has another source and 300 another format. A text and an
// unnamed scalar sensor show whether the pipe's subscription lets other types through.
pbc::BaseType clock_message()
{
    pbc::BaseType container;
    container.set_sourceid("clock");
    auto add = [&](pbc::coordinates::Time::TimeSource source, pbc::coordinates::Time::TimeFormat format,
                   std::uint64_t stamp, std::optional<bool> system)
    {
        auto* c = container.add_coordinates();
        // The flag is left unset when no value is given, since its presence matters: time 100 is
        // written with "1" and time 400 with "-".
        c->set_mytype(pbc::coordinates::Coordinate::Time);
        if (system)
            c->set_systemcoordinate(*system);
        auto* t = c->MutableExtension(pbc::coordinates::Time::coordinate);
        t->set_source(source);
        t->set_format(format);
        t->set_stamp(stamp);
    };
    add(pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch, 100, true);
    add(pbc::coordinates::Time::Device, pbc::coordinates::Time::UtcEpoch, 200, std::nullopt);
    add(pbc::coordinates::Time::Grabber, pbc::coordinates::Time::Count, 300, std::nullopt);
    add(pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch, 400, std::nullopt);
    auto* text = container.add_data();
    text->set_buffer("hello");
    text->mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::TEXT);
    text->mutable_metadata()->mutable_codec()->set_textencoding(pbc::data::Codec::ASCII);
    auto* sensor = container.add_sensors();
    sensor->set_structure(pbc::sensors::Sensor::SCALAR);
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    sensor->add_doublevalue(1.5);
    return container;
}

// Takes codec id and pixel format as plain numbers, as the code table lists them. Key frame and
// line stride stay unset and are expected as "-".
void add_video(pbc::BaseType& container, std::int32_t codec_id, std::int32_t pixel_format,
               const std::string& bytes)
{
    auto* item = container.add_data();
    item->set_dataid("frame");
    item->set_buffer(bytes);
    item->add_streamindices("7");
    auto* codec = item->mutable_metadata()->mutable_codec();
    codec->set_majortype(pbc::data::Codec::MEDIA);
    codec->set_mediacodec(pbc::data::Codec::VIDEO);
    auto* media =
        codec->mutable_properties()->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties);
    media->set_codecid(static_cast<pbc::data::MediaCodecProperties::MediaCodecId>(codec_id));
    auto* video = media->MutableExtension(pbc::data::VideoCodecProperties::VideoProperties);
    video->set_pixelformat(static_cast<pbc::data::VideoCodecProperties::PixelFormatType>(pixel_format));
    // The size is 2x1 whatever 'bytes' holds, so the length of the written record has to come from
    // the buffer, not from width and height.
    video->set_width(2);
    video->set_height(1);
}

// The result points into the container and is for filling in the command while that container is
// alive. A null id leaves the field unset.
pbc::commands::PTZ* add_ptz(pbc::BaseType& container, const char* id)
{
    auto* command = container.add_commands();
    command->set_mytype(pbc::commands::Command::PTZ);
    auto* ptz = command->MutableExtension(pbc::commands::PTZ::ptzCommand);
    if (id)
        ptz->set_id(id);
    return ptz;
}

void add_orientation(pbc::commands::PTZ& ptz, pbc::commands::Orientation::OrientationType type,
                     double quantity, std::optional<pbc::units::Unit::UnitType> unit)
{
    auto* o = ptz.add_orientation();
    o->set_myorientation(type);
    o->set_quantity(quantity);
    if (unit)
        o->mutable_units()->set_unitvalue(*unit);
}

TEST_F(Code_block_library_instance_test, open_passes_instance_data_and_discarding_closes)
{
    // Constructed directly, because the helper of the fixture would clear the calls this test
    // looks at.
    instance_ = std::make_unique<Code_block_library_instance>(
        "Code Block", Code_block_instance_data{"cb1", {"1", "2"}, {{"a", "1"}, {"b", "2"}}}, scripted);
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"open cb1", "kv a=1", "kv b=2"}));
    const auto& subscriptions = instance_->subscriptions();
    for (int pipe = 0; pipe < 3; ++pipe)
        EXPECT_EQ(subscriptions[pipe].types(), code_block_subscribable_data_types());
    // Pipe 3 is the clock input, which starts with time stamps only, while the three data pipes
    // start with every type that can be subscribed.
    EXPECT_EQ(subscriptions[3].types(), (std::set<std::int32_t>{8}));
    instance_.reset();
    EXPECT_EQ(script_.calls.back(), "close");
}

TEST_F(Code_block_library_instance_test, a_failing_first_read_cycle_refuses_the_instance)
{
    // Queued before opening, so that the read cycle inside the constructor meets it.
    script_.end_cycle(-3);
    keldo::test::Captured_log log;
    EXPECT_THROW(open(), Shared_library_read_error);
    EXPECT_TRUE(log.mentions("Function 'keldo_code_block_read' returned error code -3."));
    // The library's own open had succeeded, so it has to be closed although the constructor throws
    // and no instance ever reaches the test.
    EXPECT_EQ(script_.calls.back(), "close");
}

TEST_F(Code_block_library_instance_test, start_and_stop_write_and_read_even_after_a_failed_write)
{
    auto& instance = open();
    EXPECT_TRUE(instance.start());
    // Type 4 is the stop record. Its write fails and makes the result false, yet the log line
    // queued below still has to be read.
    script_.fail_write_type = 4;
    Keldo_code_block_log line{1, "stopping"};
    // Result 0 delivers the line and ends the cycle in the same read.
    script_.deliver(1, line, 0);
    keldo::test::Captured_log log;
    EXPECT_FALSE(instance.stop());
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(log.contains(instance_prefix + ": Shared Library: stopping"));
}

TEST_F(Code_block_library_instance_test, input_messages_are_written_by_subscription)
{
    struct Case
    {
        const char* name;
        std::string pipe;
        std::function<pbc::BaseType()> container;
        std::vector<std::string> writes;
        std::vector<std::string> log = {}; // messages that must appear
    };
    // Wraps a step that fills a container into a function that makes one with source id "src". The
    // step is captured by value, because the returned function is called long after this one has
    // ended.
    const auto with_ptz = [](std::function<void(pbc::BaseType&)> add)
    {
        return [add]
        {
            pbc::BaseType container;
            container.set_sourceid("src");
            add(container);
            return container;
        };
    };
    using O = pbc::commands::Orientation;
    // Clock and data input get the same message, so the difference in their writes comes from the
    // subscriptions alone. Records go out grouped by kind: times, data, PTZ commands, then
    // sensors.
    const Case cases[] = {
        {"clock input with default subscriptions",
         "clock_input",
         clock_message,
         {"begin 3 sender clock", "time 100 1", "time 400 -", "end"}},
        {"data input with everything",
         "data_input_0",
         clock_message,
         {"begin 0 sender clock", "time 100 1", "time 400 -", "ascii - hello",
          "sensor - unit - type 3 dims values 1.5 meta dims 0", "end"}},
        {"video with two matching codes gets the lower one",
         "data_input_1",
         []
         {
             pbc::BaseType c;
             c.set_sourceid("cam");
             // "UYVY" belongs to this pair too, but "2Vu1" is the lower number, as its last
             // character '1' is below 'Y'.
             add_video(c, 14, 17, "abcd");
             // The table has no code for this codec with pixel format 0. The item is left out and
             // processing still succeeds.
             add_video(c, 28, 0, "h264 with a pixel format has no code");
             return c;
         },
         {"begin 1 sender cam", "video frame 4 2Vu1 2x1 key - stride - pad 0", "end"}},
        {"PTZ records",
         "data_input_2",
         with_ptz(
             [](pbc::BaseType& c)
             {
                 auto* ptz = add_ptz(c, "p1");
                 ptz->set_stop(true);
                 ptz->add_buttonidpressed("b1");
                 ptz->add_buttonidpressed("b2");
                 // Yaw is added before roll, but the single record has a fixed order of roll,
                 // pitch and yaw. The missing pitch is written as 0 without a unit.
                 add_orientation(*ptz, O::YAW, 3, pbc::units::Unit::Degree);
                 add_orientation(*ptz, O::ROLL, 1, std::nullopt);
             }),
         {"begin 2 sender src", "ptz_stop p1 1", "button p1 b1", "button p1 b2", "orientation p1 1 - 0 - 3 2",
          "end"}},
        {"ROLL twice gives no orientation",
         "data_input_0",
         with_ptz(
             [](pbc::BaseType& c)
             {
                 auto* ptz = add_ptz(c, nullptr);
                 add_orientation(*ptz, O::ROLL, 1, std::nullopt);
                 // The repeated axis suppresses the whole orientation record; neither of the two
                 // values wins.
                 add_orientation(*ptz, O::ROLL, 2, std::nullopt);
             }),
         {"begin 0 sender src", "end"}},
        {"Stop alone gives a stop and an all-zero orientation",
         "data_input_0",
         with_ptz([](pbc::BaseType& c) { add_ptz(c, nullptr)->set_stop(false); }),
         {"begin 0 sender src", "ptz_stop - 0", "orientation - 0 - 0 - 0 -", "end"}},
        {"a vector sensor that does not fit is skipped with a warning",
         "data_input_0",
         with_ptz(
             [](pbc::BaseType& c)
             {
                 auto* bad = c.add_sensors();
                 bad->set_structure(pbc::sensors::Sensor::VECTOR);
                 bad->set_data(pbc::sensors::Sensor::DOUBLE);
                 for (double v : {1.0, 2.0, 3.0})
                     bad->add_doublevalue(v);
                 // Three values cannot fill a dimension of 4, so this sensor is skipped with a
                 // warning while the rest of the message is still written.
                 bad->add_dimension(4);
                 auto* good = c.add_sensors();
                 good->set_name("v");
                 good->set_structure(pbc::sensors::Sensor::VECTOR);
                 good->set_data(pbc::sensors::Sensor::INTEGER);
                 // No dimension is given for these two values, so the expected "dims 2" has to be
                 // derived from their count.
                 good->add_intvalue(5);
                 good->add_intvalue(6);
                 good->add_metadata("x");
                 good->add_metadata("y");
                 good->add_metadatadimension(2);
                 good->mutable_units()->set_unitvalue(pbc::units::Unit::m);
                 // A complex sensor leads to no record at all, and the call still succeeds.
                 auto* complex = c.add_sensors();
                 complex->set_structure(pbc::sensors::Sensor::COMPLEX);
                 complex->set_data(pbc::sensors::Sensor::INTEGER);
                 complex->add_intvalue(1);
                 // Added last but expected before the sensor, since commands are written ahead of
                 // sensors.
                 add_ptz(c, "after")->set_stop(true);
             }),
         {"begin 0 sender src", "ptz_stop after 1", "orientation after 0 - 0 - 0 -",
          "sensor v unit 33 type 2 dims 2 values 5 6 meta dims 2 x y", "end"},
         {write_prefix + "Unable to write sensor."}},
    };
    for (const auto& c : cases)
    {
        auto& instance = open();
        keldo::test::Captured_log log;
        Code_block_output_collection output;
        EXPECT_TRUE(instance.process(c.pipe, c.container(), "sender", output)) << c.name;
        EXPECT_EQ(script_.calls, c.writes) << c.name;
        for (const auto& line : c.log)
            EXPECT_TRUE(log.contains(line)) << c.name << ": " << line;
        // The library delivers nothing in these cases, so no output message may arise from input
        // alone.
        EXPECT_TRUE(output.empty()) << c.name;
    }
}

TEST_F(Code_block_library_instance_test, read_records_become_output_and_log_lines)
{
    struct Case
    {
        const char* name;
        std::function<void(Script&)> records; // read in the cycle after the input message
        bool result;
        std::vector<std::string> writes_after_end; // buffer records and the like
        std::vector<std::string> log;              // messages that must appear
        std::function<void(const Code_block_output_collection&)> check;
    };
    using D = Keldo_code_block_output_message_begin;
    // A begin record opens a new output message for the given pipe, and the records after it
    // belong to that message until the next begin.
    const auto begin = [](Script& s, std::int32_t pipe) { s.deliver(7, D{pipe}); };
    // Reduces the output to "pipe:source id" in the order of the collection. The source id is
    // expected to be the instance's own id, not that of the input.
    const auto pipes = [](const Code_block_output_collection& out)
    {
        std::vector<std::string> keys;
        for (const auto& [k, v] : out)
            keys.push_back(k + ":" + v->sourceid());
        return keys;
    };
    const Case cases[] = {
        {"outputs go out in pipe order, each with its own time",
         [&](Script& s)
         {
             begin(s, 1);
             // Follows the first begin, so 42 belongs to the first of the two messages for pipe 1
             // and not to the second.
             s.deliver(8, Keldo_code_block_time_stamp{s.keep<Keldo_code_block_flag>(1), 42});
             begin(s, 0);
             begin(s, 1);
             s.end_cycle();
         },
         true,
         {},
         {},
         [&](const Code_block_output_collection& out)
         {
             EXPECT_EQ(pipes(out), (std::vector<std::string>{"data_output_0:cb1", "data_output_1:cb1",
                                                             "data_output_1:cb1"}));
             auto it = out.equal_range("data_output_1").first;
             // Each message already has one time before the library adds any. The stamp 42 is
             // therefore the second coordinate here, and the next message has just one.
             ASSERT_EQ(it->second->coordinates_size(), 2);
             EXPECT_EQ(it->second->coordinates(1).GetExtension(pbc::coordinates::Time::coordinate).stamp(),
                       42u);
             EXPECT_TRUE(it->second->coordinates(1).systemcoordinate());
             EXPECT_EQ(std::next(it)->second->coordinates_size(), 1);
         }},
        {"records before a begin are refused, an unknown pipe goes to Data 0",
         [&](Script& s)
         {
             // Three refused records in a row: a stop with no message open, a begin without
             // contents, and a type that only the host may send. None of them ends the cycle.
             s.deliver(13, Keldo_code_block_ptz_stop{nullptr, 1});
             s.deliver_null_contents(7);
             s.deliver(3, Keldo_code_block_log{0, "x"});
             begin(s, 9);
             s.deliver(13, Keldo_code_block_ptz_stop{s.text("i"), 1});
             s.end_cycle();
         },
         true,
         {},
         {read_prefix + "Output message data without without preceding output message begin.",
          read_prefix + "Data contents is invalid.", read_prefix + "Data has unexpected type.",
          read_prefix + "Invalid output pipe; using 'Data 0' instead."},
         [&](const Code_block_output_collection& out)
         {
             ASSERT_EQ(pipes(out), std::vector<std::string>{"data_output_0:cb1"});
             // One command only: the stop after the begin is kept, and the early one is not
             // attached later.
             ASSERT_EQ(out.begin()->second->commands_size(), 1);
         }},
        {"buffer requests are filled in request order, duplicates warned",
         [&](Script& s)
         {
             begin(s, 2);
             // Asks for a buffer of three bytes under request id 5. Without a data id the item
             // takes the instance id "cb1".
             s.deliver(10, Keldo_code_block_ascii_output{nullptr, 5, 3});
             // A request of size 0 yields an item with an empty buffer and no buffer record, which
             // is why id 6 is missing from the expected writes.
             s.deliver(10, Keldo_code_block_ascii_output{s.text("empty"), 6, 0});
             Keldo_code_block_fourcc_video_output video{};
             video.data_id = s.text("v");
             // Reuses id 5 on purpose. This is only warned about: both requests get a buffer of
             // their own size, first 3 and then 4 bytes.
             video.buffer_request_id = 5;
             video.size = 4;
             std::memcpy(video.fourcc, "UYVY", 5);
             // A stride of 0 counts as not given, so the output has no line stride although the
             // pointer is set.
             video.line_stride = s.keep<std::uint32_t>(0);
             video.width = s.keep<std::uint32_t>(2);
             s.deliver(12, video);
             Keldo_code_block_fourcc_video_output unknown = video;
             std::memcpy(unknown.fourcc, "ABCD", 5);
             // The unknown code drops this item alone, which leaves three of the four items.
             s.deliver(12, unknown);
             s.end_cycle();
         },
         true,
         {"buffer 5 3", "buffer 5 4"},
         {read_prefix + "Duplicate buffer request ID '5'.", read_prefix + "Invalid FourCC in FourCC video."},
         [&](const Code_block_output_collection& out)
         {
             ASSERT_EQ(out.size(), 1u);
             const auto& c = *out.begin()->second;
             ASSERT_EQ(c.data_size(), 3);
             EXPECT_EQ(c.data(0).dataid(), "cb1");
             EXPECT_EQ(c.data(0).buffer(), "FFF");
             // The items carry the two stream indices with which the instance was opened.
             EXPECT_EQ(c.data(0).streamindices_size(), 2);
             EXPECT_EQ(c.data(1).buffer(), "");
             EXPECT_EQ(c.data(2).buffer(), "FFFF");
             const auto& video = c.data(2)
                                     .metadata()
                                     .codec()
                                     .properties()
                                     .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                                     .GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
             EXPECT_EQ(video.pixelformat(), 17);
             EXPECT_EQ(video.width(), 2u);
             EXPECT_FALSE(video.has_linestride());
         }},
        {"a failing buffer write sends nothing",
         [&](Script& s)
         {
             begin(s, 0);
             s.deliver(10, Keldo_code_block_ascii_output{nullptr, 1, 3});
             s.deliver(10, Keldo_code_block_ascii_output{nullptr, 2, 3});
             s.end_cycle();
             // Makes the first buffer record fail. The second request is then not served, and the
             // message is held back because its data is incomplete.
             s.fail_write_type = 16;
         },
         false,
         {"buffer 1 3"},
         {write_prefix.substr(0, 0) + "Function 'keldo_code_block_write' returned error code -1."},
         [&](const Code_block_output_collection& out) { EXPECT_TRUE(out.empty()); }},
        {"a negative read drops the output",
         [&](Script& s)
         {
             begin(s, 0);
             s.deliver(10, Keldo_code_block_ascii_output{nullptr, 1, 3});
             // The cycle fails before any buffer is handed out, so the pending request produces no
             // write.
             s.end_cycle(-2);
         },
         false,
         {},
         {"Function 'keldo_code_block_read' returned error code -2."},
         [&](const Code_block_output_collection& out) { EXPECT_TRUE(out.empty()); }},
        {"sensor and orientation checks",
         [&](Script& s)
         {
             begin(s, 0);
             // Starts from a valid scalar of type double with one metadata string and lets
             // 'change' alter it, so each refusal can be traced to that alteration.
             const auto sensor = [&](auto change)
             {
                 Keldo_code_block_sensor r{};
                 r.data_type = 3;
                 r.double_values = s.keep(1.0);
                 r.metadata = s.keep<const char*>("m");
                 change(r);
                 s.deliver(15, r);
             };
             sensor([&](Keldo_code_block_sensor&) {});
             // The double array is still the right one; setting a second array that does not match
             // the type is enough for a refusal.
             sensor([&](Keldo_code_block_sensor& r) { r.integer_values = s.keep(1); });
             sensor([&](Keldo_code_block_sensor& r) { r.unit = s.keep(7); });
             sensor([&](Keldo_code_block_sensor& r) { r.data_type = 8; });
             sensor([&](Keldo_code_block_sensor& r) { r.dimension_count = 2; });
             sensor(
                 [&](Keldo_code_block_sensor& r)
                 {
                     r.dimension_count = 1;
                     r.dimensions = s.keep(-1);
                 });
             // Without metadata dimensions one string is expected, so a null array is an error
             // here, unlike in the case with dimension 0 below.
             sensor([&](Keldo_code_block_sensor& r) { r.metadata = nullptr; });
             sensor(
                 [&](Keldo_code_block_sensor& r)
                 {
                     // Five times 2^16 multiplies to 2^80, which in 64 bits would wrap round to 0
                     // and look like an empty sensor. The array is static because the record is
                     // read after this function has returned.
                     static const std::int32_t huge[] = {65536, 65536, 65536, 65536, 65536};
                     r.dimension_count = 5;
                     r.dimensions = huge;
                 });
             sensor(
                 [&](Keldo_code_block_sensor& r)
                 {
                     // A dimension of 0 means no elements, so null arrays are accepted. This is
                     // the second sensor that reaches the output.
                     r.dimension_count = 1;
                     r.dimensions = s.keep(0);
                     r.double_values = nullptr;
                     r.metadata_dimension_count = 1;
                     r.metadata_dimensions = s.keep(0);
                     r.metadata = nullptr;
                 });
             sensor(
                 [&](Keldo_code_block_sensor& r)
                 {
                     r.data_type = 1;
                     r.double_values = nullptr;
                     // The string array itself is present, but its only entry is null.
                     r.string_values = s.keep<const char*>(nullptr);
                 });
             // The pitch unit 99 is invalid. The command with id "o" still goes out, but with no
             // orientation in it, not even roll and yaw.
             Keldo_code_block_ptz_orientation o{s.text("o"), 1, nullptr, 2, s.keep(99), 3, nullptr};
             s.deliver(17, o);
             s.deliver(14, Keldo_code_block_ptz_button{nullptr, nullptr});
             // This line has a text but an invalid severity; the next one has a valid severity but
             // no text.
             s.deliver(1, Keldo_code_block_log{4, "x"});
             s.deliver(1, Keldo_code_block_log{2, nullptr});
             s.end_cycle();
         },
         true,
         {},
         {read_prefix + "Invalid sensor integer value array.", read_prefix + "Invalid sensor unit.",
          read_prefix + "Invalid sensor data.", read_prefix + "Invalid sensor dimension array.",
          read_prefix + "Negative sensor dimension.", read_prefix + "Invalid sensor metadata array.",
          read_prefix + "Sensor dimensions are too large.",
          read_prefix + "Invalid sensor string value array.", read_prefix + "Invalid pitch unit.",
          read_prefix + "Invalid PTZ button id.", read_prefix + "Log data has invalid severity.",
          read_prefix + "Log data has invalid text."},
         [&](const Code_block_output_collection& out)
         {
             ASSERT_EQ(out.size(), 1u);
             const auto& c = *out.begin()->second;
             ASSERT_EQ(c.sensors_size(), 2);
             EXPECT_EQ(c.sensors(0).structure(), pbc::sensors::Sensor::SCALAR);
             // A scalar delivered without dimensions still gets one dimension in the output
             // message.
             EXPECT_EQ(c.sensors(0).dimension_size(), 1);
             EXPECT_EQ(c.sensors(0).metadata_size(), 1);
             EXPECT_EQ(c.sensors(1).doublevalue_size(), 0);
             EXPECT_EQ(c.sensors(1).metadatadimension_size(), 0);
             ASSERT_EQ(c.commands_size(), 1);
             const auto& ptz = c.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
             EXPECT_EQ(ptz.id(), "o");
             EXPECT_EQ(ptz.orientation_size(), 0);
         }},
    };
    for (const auto& c : cases)
    {
        auto& instance = open({"1", "2"});
        // Queued after opening, since the read cycle of the constructor would otherwise use these
        // records up before the input message.
        c.records(script_);
        keldo::test::Captured_log log;
        Code_block_output_collection output;
        pbc::BaseType input;
        input.set_sourceid("in");
        EXPECT_EQ(instance.process("data_input_2", input, "s", output), c.result) << c.name;
        // The input has no contents, so its begin and end are the first two calls. What remains
        // was written after the read cycle.
        std::vector<std::string> after(script_.calls.begin() + 2, script_.calls.end());
        EXPECT_EQ(after, c.writes_after_end) << c.name;
        for (const auto& line : c.log)
            EXPECT_TRUE(log.mentions(line)) << c.name << ": " << line;
        c.check(output);
        // The script outlives the case. A leftover failure or read would act on the next one,
        // beginning with the read cycle of its opening.
        script_.fail_write_type = 0;
        script_.reads.clear();
    }
}

TEST_F(Code_block_library_instance_test, subscriptions)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> pipes;
        std::vector<std::int32_t> types;
        bool null_pipes;
        std::string message; // "" when accepted without a line
        std::set<std::int32_t> pipe_0;
        std::set<std::int32_t> pipe_1;
    };
    const auto all = code_block_subscribable_data_types();
    // A refused record changes no pipe, not even the valid pipe 0 named next to pipe 7. The size
    // limits apply to the array and not to its distinct entries: the eight types include 8 twice.
    // Duplicates within the limits are only warned about, and the subscription takes effect.
    const Case cases[] = {
        {"pipe 0 with nothing", {0}, {}, false, "", {}, all},
        {"pipes 1 and 0 with time stamps", {1, 0}, {8}, false, "", {8}, {8}},
        {"pipe 7 refuses the whole record",
         {0, 7},
         {8},
         false,
         "Subscription data has invalid input pipe.",
         all,
         all},
        {"no pipes", {}, {8}, false, "Subscription data has zero sized input pipe array.", all, all},
        {"five pipes",
         {0, 1, 2, 3, 0},
         {8},
         false,
         "Subscription data has too large input pipe array size.",
         all,
         all},
        {"null pipes", {0}, {8}, true, "Subscription data has invalid input pipe array.", all, all},
        {"a type that cannot be subscribed",
         {0},
         {8, 10},
         false,
         "Subscription data has invalid input message data type subscription.",
         all,
         all},
        {"eight types",
         {0},
         {8, 9, 11, 13, 14, 15, 17, 8},
         false,
         "Subscription data has too large input message data type subscription array size.",
         all,
         all},
        {"duplicates are counted once",
         {0, 0},
         {9, 9},
         false,
         "Subscription data has duplicate input pipe.",
         {9},
         all},
    };
    for (const auto& c : cases)
    {
        auto pipes = std::make_shared<std::vector<std::int32_t>>(c.pipes);
        auto types = std::make_shared<std::vector<std::int32_t>>(c.types);
        // Keeps the arrays alive, because the record below holds plain pointers into them. It also
        // releases what the previous case had stored.
        script_.storage = {pipes, types};
        // Unlike the output records, a subscription is queued before opening, as the constructor's
        // read cycle is what applies it. Null pipes keep their count of 1, so only the pointer is
        // wrong.
        script_.deliver(2,
                        Keldo_code_block_subscription{pipes->size(), c.null_pipes ? nullptr : pipes->data(),
                                                      types->size(),
                                                      types->empty() ? nullptr : types->data()},
                        0);
        // Captures from Warning upwards and starts before opening, so an accepted subscription has
        // to leave it empty.
        keldo::test::Captured_log log(keldo::log::Severity::Warning);
        auto& instance = open();
        EXPECT_EQ(instance.subscriptions()[0].types(), c.pipe_0) << c.name;
        EXPECT_EQ(instance.subscriptions()[1].types(), c.pipe_1) << c.name;
        if (c.message.empty())
            EXPECT_TRUE(log.messages().empty()) << c.name;
        else
            EXPECT_TRUE(log.contains(read_prefix + c.message)) << c.name;
        // An input message on a pipe subscribed to nothing has its begin and end only.
        if (c.pipe_0.empty())
        {
            Code_block_output_collection output;
            // The message holds times, a text and a sensor, so the bare begin and end come from
            // the subscription and not from an empty message.
            EXPECT_TRUE(instance.process("data_input_0", clock_message(), "s", output));
            EXPECT_EQ(script_.calls, (std::vector<std::string>{"begin 0 s clock", "end"}));
        }
    }
}

} // namespace
} // namespace keldo::xtn::code

namespace keldo::xtn::code
{
namespace
{

// The pass-through library: frames copied through its buffer requests,
// double sensors sent back inverted.
TEST(Code_block_pass_through, copies_frames_and_inverts_sensors)
{
    // Opens a real library without script or hook, so everything below is judged by the output
    // alone.
    Code_block_library_instance instance("Code Block", Code_block_instance_data{"cb1", {"1"}, {}},
                                         std::string(KELDO_TEST_CODE_BLOCK_LIBRARY_DIR) +
                                             "/cb_pass_through.so");
    pbc::BaseType message;
    message.set_sourceid("cam");
    std::string frame(1920 * 1080 * 2, '\0');
    // The values wrap at 256: byte 37 is 259 and is stored as 3. The pattern reveals bytes that
    // are shifted or left at zero.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 7);
    add_video(message, 14, 17, frame);
    auto* sensor = message.add_sensors();
    sensor->set_name("tilt");
    sensor->set_structure(pbc::sensors::Sensor::VECTOR);
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    sensor->add_doublevalue(1.5);
    sensor->add_doublevalue(-2);
    Code_block_output_collection output;
    ASSERT_TRUE(instance.process("data_input_0", message, "cam", output));
    ASSERT_EQ(output.size(), 1u);
    const auto& out = *output.begin()->second;
    EXPECT_EQ(output.begin()->first, "data_output_0");
    ASSERT_EQ(out.data_size(), 1);
    // A plain truth check, so that a mismatch does not print both frames.
    EXPECT_TRUE(out.data(0).buffer() == frame);
    ASSERT_EQ(out.sensors_size(), 1);
    EXPECT_EQ(out.sensors(0).name(), "tilt");
    EXPECT_EQ(out.sensors(0).structure(), pbc::sensors::Sensor::VECTOR);
    ASSERT_EQ(out.sensors(0).doublevalue_size(), 2);
    // Every element is inverted, and a value that was negative comes back positive.
    EXPECT_EQ(out.sensors(0).doublevalue(0), -1.5);
    EXPECT_EQ(out.sensors(0).doublevalue(1), 2.0);
}

} // namespace
} // namespace keldo::xtn::code
