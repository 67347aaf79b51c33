// The Console Writer with its standard output captured through a pipe: the
// summary text, the round over the sources, the dump markers, a malformed
// message between good ones, no colour sequences off a terminal; and the
// summary's lines for sensors, data, codecs and Ladybug properties.
#include "keldo/cmp/msg/base_type_summary.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/plugin_components.h"
#include "support/data/sensor_builders.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// Standard output goes into a pipe while it lives; text() is what came.
class Captured_stdout
{
  public:
    // Text already buffered is flushed first, so that it goes to the old output and not into the
    // pipe.
    Captured_stdout()
    {
        std::fflush(stdout);
        EXPECT_EQ(::pipe(fds_), 0);
        // The copy is what restore() puts back. After the two calls below, standard output is the
        // pipe's only write end in this process, so replacing it later is enough to end the
        // reader.
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds_[1], STDOUT_FILENO);
        ::close(fds_[1]);
        // Draining in a thread of its own keeps the component from blocking once the pipe is full,
        // and lets a test look at the text while output still arrives.
        reader_ = std::thread(
            [this]
            {
                char block[4096];
                ssize_t n;
                // Returns 0 when the last write end is closed, which ends the thread.
                while ((n = ::read(fds_[0], block, sizeof block)) > 0)
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    text_.append(block, static_cast<std::size_t>(n));
                }
            });
    }
    // Covers a test that leaves early through a failed ASSERT: standard output comes back, and the
    // thread is joined, since destroying a joinable std::thread ends the program.
    ~Captured_stdout() { restore(); }

    void restore()
    {
        // A negative value means already restored, so the destructor does nothing after an
        // explicit call.
        if (saved_ < 0)
            return;
        // What stdio still buffers must reach the pipe before the descriptor is switched back. The
        // dup2 below then closes the write end, and the reader sees the end of the data.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        // Joined before the read end is closed, because the thread still reads from it. From here
        // on text() is complete.
        reader_.join();
        ::close(fds_[0]);
    }
    // Returns a copy under the lock, as the reader may be appending. Before restore() it can end
    // in the middle of a line.
    std::string text() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string text_;
};

cmp::Component::Input_message sourced(const std::string& source)
{
    pbc::BaseType m;
    m.set_sourceid(source);
    return base_type_message(m);
}

// Leaves the component uninitialised; each test does that itself and checks the result.
std::shared_ptr<cmp::Component> writer(const std::string& id, const std::string& mode, double interval)
{
    auto component = create_plugin("debug_console_writer", id);
    set_value(*component, "id_mode", mode);
    set_value(*component, "update_interval_duration", interval);
    return component;
}

// The source ids of the summaries in the text, in order.
std::vector<std::string> printed_sources(const std::string& text)
{
    std::vector<std::string> sources;
    const std::string label = "Source ID        : ";
    // The length is the distance from the end of the label to the line end. In cam_summary the
    // label starts at 46 and is 19 long, and the line ends at 68, so 68 - 46 - 19 = 3 characters,
    // "cam". If the line end has not arrived yet, the rest of the text is taken.
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        sources.push_back(text.substr(at + label.size(), text.find('\n', at) - at - label.size()));
    return sources;
}

// Five bytes is the encoded size of a message with only this source id: one for the field tag, one
// for the length and three for "cam".
const std::string cam_summary = "\n" + std::string(44, '=') + "\n" + "Source ID        : cam\n" +
                                "Bytes            : 5\n" + "\n" + " :: Message ::\n";

TEST(Console_writer, prints_the_sources_in_turn_without_colour_off_a_terminal)
{
    Captured_stdout out;
    const auto component = writer("cw", "Normal", 0.5);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    // The first step runs at start, with nothing to print; the sources
    // arrive well before the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (const std::string s : {"a", "b", "c"})
        EXPECT_TRUE(component->receive("input", sourced(s), {s}));
    // Three sources need a fourth summary to show that the round starts again.
    EXPECT_TRUE(wait_until([&] { return printed_sources(out.text()).size() >= 4; }));
    component->stop_component();
    out.restore();
    const auto sources = printed_sources(out.text());
    ASSERT_GE(sources.size(), 4u) << out.text();
    // Only the first four are compared, because further summaries may be printed before the
    // component stops. After "c" the round wraps to "a" and comes back to "b".
    EXPECT_EQ(std::vector<std::string>(sources.begin(), sources.begin() + 4),
              (std::vector<std::string>{"b", "c", "a", "b"}));
    // Terminal colour sequences begin with the escape character; here standard output is a pipe.
    EXPECT_EQ(out.text().find('\x1b'), std::string::npos);
}

TEST(Console_writer, writes_the_summary_exactly_and_goes_on_after_a_malformed_message)
{
    Captured_stdout out;
    const auto component = writer("cw", "Normal", 0.1);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(component->receive("input", sourced("cam"), {"x"}));
    // Waiting here makes sure the first summary is out before the next message is sent, so the
    // captured text can be compared from its very start.
    EXPECT_TRUE(wait_until([&] { return out.text().find(" :: Message ::") != std::string::npos; }));
    // A sensor that announces more values than it holds prints those it has.
    pbc::BaseType bad;
    bad.set_sourceid("bad");
    // Announces 1000 x 1000, a million values, while the next line adds a single one.
    auto& sensor = add_sensor(bad, pbc::sensors::Sensor::MATRIX, pbc::sensors::Sensor::DOUBLE, {1000, 1000});
    sensor.add_doublevalue(1.5);
    EXPECT_TRUE(component->receive("input", base_type_message(bad), {"x"}));
    EXPECT_TRUE(
        wait_until([&] { return out.text().find("Values           : 1.5 \n") != std::string::npos; }));
    EXPECT_TRUE(component->receive("input", sourced("cam"), {"x"}));
    EXPECT_TRUE(wait_until([&] { return printed_sources(out.text()).size() >= 3; }));
    component->stop_component();
    out.restore();
    // Compares the beginning only, since other summaries follow it.
    EXPECT_EQ(out.text().substr(0, cam_summary.size()), cam_summary);
    // A last summary from "cam" shows that printing went on after the "bad" one.
    EXPECT_EQ(printed_sources(out.text()).back(), "cam");
}

TEST(Console_writer, dumps_every_message_between_markers)
{
    Captured_stdout out;
    const auto component = writer("cw1", "Dump", 10.0);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(component->receive("input", sourced("cam"), {"x"}));
    // There is no wait for the output: the dump has to be written by the time the component has
    // stopped, well within the long update interval.
    component->stop_component();
    out.restore();
    // The whole text is compared, so anything else on standard output fails the test. Only the
    // opening marker carries the component's id.
    EXPECT_EQ(out.text(), "\n   --------- console writer [cw1] message dump begin ----------- \n"
                          "SourceId: \"cam\"\n"
                          "   ---------console writer message dump end ----------- \n \n");
}

// Two writers dumping at once, each dump longer than a pipe takes in one
// piece: every dump comes out whole, none inside another.
TEST(Console_writer, dumps_of_two_writers_at_once_never_mix)
{
    Captured_stdout out;
    // POSIX keeps a write to a pipe in one piece only up to PIPE_BUF bytes. At three times that,
    // the pipe alone does not keep two dumps apart.
    const std::string long_source(3 * PIPE_BUF, 's');
    const auto dump_of = [&](const std::string& id)
    {
        return "\n   --------- console writer [" + id + "] message dump begin ----------- \n" +
               "SourceId: \"" + long_source + "\"\n" +
               "   ---------console writer message dump end ----------- \n \n";
    };
    const std::vector<std::string> ids = {"cwa", "cwb"};
    std::vector<std::shared_ptr<cmp::Component>> components;
    for (const auto& id : ids)
    {
        components.push_back(writer(id, "Dump", 10.0));
        ASSERT_TRUE(components.back()->initialize_component(cmp::Component_context()));
        ASSERT_TRUE(components.back()->start_component());
    }
    constexpr int per_writer = 50;
    std::vector<std::thread> senders;
    // Each thread holds its own copy of the component pointer, because the loop variable is gone
    // after its round. The rest is captured by reference and outlives the threads, which are
    // joined below.
    for (const auto& component : components)
        senders.emplace_back(
            [&, component]
            {
                for (int i = 0; i < per_writer; ++i)
                    EXPECT_TRUE(component->receive("input", sourced(long_source), {"x"}));
            });
    // All messages are handed over before any writer is stopped.
    for (auto& sender : senders)
        sender.join();
    for (const auto& component : components)
        component->stop_component();
    out.restore();

    const std::string text = out.text();
    std::map<std::string, int> whole;
    std::size_t at = 0;
    // Walks the text dump by dump: at each position one of the two expected dumps must match in
    // full, and the position moves on by its length. Mixed bytes match neither, and nor does a
    // last dump that is cut short.
    while (at < text.size())
    {
        const auto id = std::find_if(ids.begin(), ids.end(),
                                     [&](const std::string& i)
                                     { return text.compare(at, dump_of(i).size(), dump_of(i)) == 0; });
        // Has to be an ASSERT, as the lines below dereference the result.
        ASSERT_NE(id, ids.end()) << "a dump is cut at byte " << at;
        ++whole[*id];
        at += dump_of(*id).size();
    }
    // Equal counts of 50 show that no dump was lost or doubled.
    EXPECT_EQ(whole, (std::map<std::string, int>{{"cwa", per_writer}, {"cwb", per_writer}}));
}

TEST(Console_writer, refuses_an_unknown_mode)
{
    // Near misses of valid modes: "dump" differs from "Dump" in case, "Normal " by a trailing
    // space.
    for (const std::string mode : {"dump", "Normal ", ""})
    {
        SCOPED_TRACE(mode);
        const auto component = create_plugin("debug_console_writer", "cw");
        // The choice list refuses the text already, or initialize does.
        try
        {
            set_value(*component, "id_mode", mode);
        }
        catch (const std::exception&)
        {
            // An exception from the setting counts as a refusal, so this mode has passed.
            continue;
        }
        EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
    }
}

// Prints into a string, so the summary is checked without a component or a captured output.
std::string summary(const pbc::BaseType& m)
{
    std::ostringstream out;
    cmp::msg::print_base_type_summary(m, out);
    return out.str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Base_type_summary, writes_the_lines_of_sensors_data_and_codecs)
{
    pbc::BaseType m;
    auto& vector = add_sensor(m, pbc::sensors::Sensor::VECTOR, pbc::sensors::Sensor::DOUBLE, {3});
    for (double v : {1.0, 2.5, 3.0})
        vector.add_doublevalue(v);
    auto& matrix = add_sensor(m, pbc::sensors::Sensor::MATRIX, pbc::sensors::Sensor::INTEGER, {2, 3});
    // Six values fill the 2 x 3 matrix; they are expected on one line in the order they were
    // added.
    for (int v = 1; v <= 6; ++v)
        matrix.add_intvalue(v);
    auto& scalar = add_sensor(m, pbc::sensors::Sensor::SCALAR, pbc::sensors::Sensor::INTEGER, {1});
    scalar.add_intvalue(7);
    scalar.add_metadata("x");
    scalar.add_metadata("y");
    // Matches the two entries above. The second is expected on a line of its own under an empty
    // label.
    scalar.add_metadatadimension(2);

    auto& text = *m.add_data();
    text.add_streamindices("0");
    text.add_streamindices("1");
    // Sixteen letters, of which the summary shows the first ten, "ABCDEFGHIJ", followed by dots;
    // the size line still says 16.
    text.set_buffer("ABCDEFGHIJKLMNOP");
    text.mutable_metadata()->mutable_codec()->set_textencoding(pbc::data::Codec::ASCII);
    // Only the numerator is set, and the test expects no Timebase line for it.
    text.mutable_metadata()->mutable_timebase()->set_numerator(1);

    auto& video = *m.add_data();
    auto& v = set_video_codec(video, pbc::data::MediaCodecProperties::CODEC_ID_H264);
    auto& codec = *video.mutable_metadata()->mutable_codec();
    // Set explicitly to false, which is expected to print no line, just as if it were absent.
    v.set_iskeyframe(false);
    v.set_width(640);
    auto& ladybug =
        *codec.mutable_properties()->MutableExtension(pbc::data::LadybugCodecProperties::LadybugProperties);
    ladybug.set_dataformat(13);

    const auto s = summary(m);
    // Each entry is looked up on its own, so the order of the blocks is not checked. A miss prints
    // the whole summary and the loop goes on to the remaining entries.
    for (const std::string line :
         {"Dimension 0      : 3\nValues : 1 2.5 3 \n",
          "Dimensions       : [2][3]\nValues           : 1 2 3 4 5 6 \n", "Value : 7\n",
          "Metadata Dim.    : [2]\nMetadata         : (x)\n                 : (y)\n",
          "Stream indices   : 0, 1\n", "CodecID          : TEXT\n", "Buffer size      : 16\n",
          "Buffer           : ABCDEFGHIJ.......\n", "Media            : VIDEO\n",
          "CodecID          : CODEC_ID_H264\n", "Width            : 640\n", "Ladybug          : \n",
          "Data             : Not valid\n"})
        EXPECT_TRUE(contains(s, line)) << line << "\n---\n" << s;
    EXPECT_FALSE(contains(s, "IsKeyFrame"));
    EXPECT_FALSE(contains(s, "Timebase"));
}

} // namespace
} // namespace keldo::test
