/*
 * Builds small pipelines from component types registered here and checks the catalog that
 * build_output_catalog fills from the engine's data. The types carry just the names, keywords,
 * pipes and properties that the catalog looks at. register_catalog_types must have run before an
 * engine is built, which the fixture's SetUp sees to. Each test then passes engine->data() and an
 * empty catalog to build_output_catalog, and most of the checks compare the flat text that lines()
 * makes of the result.
 */
#include "keldo/lyr/msg/system_v2/output_catalog.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"

#include "../../../sch/engine_fixture.h"
#include "support/component/probe_component.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace prop = keldo::cmp::prop;

// The first three names belong to these tests. The others are the full names of plug-in types, and
// have to be spelled exactly so, because the catalog recognises such a type by its name.
const std::string camera_type = "keldo::test::Camera";
const std::string rpc_shared_type = "keldo::test::Rpc_shared_memory";
const std::string rpc_only_type = "keldo::test::Rpc_only";
const std::string network_writer_type = "keldo::cmp::plg::network::writer::Network_writer";
const std::string network_reader_type = "keldo::cmp::plg::network::reader::Network_reader";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string sha256_writer_type =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";

// Every pipe accepts the message type "any", so the types registered here can be connected freely.
// The id doubles as the display text.
cmp::Component_pipes pipes(const std::vector<std::string>& ids)
{
    cmp::Component_pipes result;
    for (const auto& id : ids)
        result.emplace(id, cmp::Component_pipe(cmp::Message_type_set({"any"}), Message_text(id, false),
                                               Message_text("", false)));
    return result;
}

// A component of a type that the catalog knows by name or keyword, with the
// properties that the catalog reads.
class Catalog_component : public cmp::Component
{
  public:
    // The properties are added during construction, so the component has them as soon as the
    // factory returns it.
    Catalog_component(const cmp::Component_info& info, const std::function<void(Catalog_component&)>& add)
        : info_(info)
    {
        add(*this);
    }
    const cmp::Component_info& get_component_info() const override { return info_; }

  private:
    // A reference, not a copy: the description must outlive the component. The factory made in
    // register_type holds it by shared pointer.
    const cmp::Component_info& info_;
};

void add_endpoint(Catalog_component& c)
{
    c.add_property("host", prop::make_text_property("Host", "", "*"));
    c.add_property("port", prop::make_unsigned_property("Port", "", 1));
    c.add_property("protocol", prop::make_text_property("Protocol", "", "tcp"));
}

// The pipelines below never set this property, so the default given here is the folder that shows
// up in the catalog.
void add_directory(Catalog_component& c, const std::string& directory)
{
    c.add_property(prop::recording_location_directory_property_id(),
                   prop::recording_location_directory_property_definition(cmp::Directory_path{directory})
                       .create_property());
}

// Describes a type by its pipes and keywords and registers a factory for it; add gives each new
// component its properties.
void register_type(const std::string& type, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs, std::vector<cmp::Component_keyword> keywords,
                   std::function<void(Catalog_component&)> add)
{
    const auto info = std::make_shared<cmp::Component_info>(type, pipes(inputs), pipes(outputs), 0,
                                                            Message_text(type, false),
                                                            Message_text("", false), std::move(keywords), "");
    // The lambda captures info and add by value, which keeps both alive for as long as the factory
    // is registered. The property values handed to it are ignored.
    register_pipeline_components()->register_component(
        *info, [info, add](const cmp::Property_id_to_value_map*)
        { return std::make_shared<Catalog_component>(*info, add); });
}

void register_catalog_types()
{
    // The initialiser of a local static runs once per process, so the types are registered a
    // single time although SetUp calls this before each test. The value returned exists merely to
    // initialise the variable.
    static const bool registered = []
    {
        // The camera is the type that the tests expect to see as a grabber upstream. Its stream
        // index is a text that may name several streams: "2,5" gives two indices, the default "1"
        // gives one.
        register_type(camera_type, {}, {"output"}, {},
                      [](Catalog_component& c)
                      {
                          c.add_property(prop::branch_property_id(),
                                         prop::branch_property_definition(0).create_property());
                          c.add_property(
                              prop::stream_index_property_id(),
                              prop::stream_index_property_definition(std::string("1")).create_property());
                      });
        register_type(rpc_shared_type, {"input"}, {},
                      {cmp::Component_keyword::rpc(), cmp::Component_keyword::shared_memory()},
                      [](Catalog_component&) {});
        register_type(rpc_only_type, {"input"}, {}, {cmp::Component_keyword::rpc()},
                      [](Catalog_component&) {});
        // A plain text, so that a test can give it a text that names no behaviour.
        register_type(network_writer_type, {"input"}, {}, {},
                      [](Catalog_component& c)
                      {
                          add_endpoint(c);
                          c.add_property(prop::network_behavior_property_id(),
                                         prop::make_text_property("Behavior", "", "Push"));
                      });
        register_type(network_reader_type, {}, {"output"}, {},
                      [](Catalog_component& c)
                      {
                          add_endpoint(c);
                          // No pipeline below sets the reader's behaviour, so this default of 1 is
                          // what the entries show as "subscribe".
                          c.add_property(
                              prop::network_behavior_property_id(),
                              prop::network_reader_behavior_property_definition(1).create_property());
                      });
        // Both writer types get the same pipes and properties, so the catalog has to treat them
        // alike. Their folder is relative, which lets a test see that it is made absolute.
        for (const std::string* type : {&writer_type, &sha256_writer_type})
            register_type(*type, {"input"}, {"recording_location_output"}, {},
                          [](Catalog_component& c)
                          {
                              c.add_property(
                                  prop::filename_stem_property_id(),
                                  prop::filename_stem_property_definition("Stem", "").create_property());
                              add_directory(c, "own_folder");
                          });
        // An absolute folder, different from the writers' own, so an entry shows whose folder was
        // used.
        register_type(location_type, {"file_writer_input"}, {}, {},
                      [](Catalog_component& c) { add_directory(c, "/srv/location"); });
        return true;
    }();
    (void)registered;
}

std::string host_name()
{
    std::string name;
    // Reading with >> stops at white space and so drops the newline at the end of the file.
    std::ifstream("/proc/sys/kernel/hostname") >> name;
    return name;
}

// One line per entry: address, direction, name, options, then each grabber
// as name/type/stream indices/distance.
std::vector<std::string> lines(const v1::OutputCatalog& catalog)
{
    std::vector<std::string> result;
    for (const auto& entry : catalog.entries())
    {
        std::string line = entry.url() + " " + std::to_string(entry.direction()) + " " + entry.name();
        for (const auto& option : entry.options())
            line += " " + option.key() + "=" + option.value();
        for (const auto& grabber : entry.grabbers())
        {
            line += " [" + grabber.name() + " " + grabber.type() + " ";
            // Each index is followed by a comma, the last one too, so 2 and 5 print as "2,5,". A
            // grabber without indices leaves two blanks before its distance.
            for (const auto& index : grabber.streamindices())
                line += index + ",";
            line += " " + std::to_string(grabber.distancetoentry()) + "]";
        }
        result.push_back(line);
    }
    return result;
}

class Output_catalog_test : public Engine_test
{
  protected:
    void SetUp() override { register_catalog_types(); }
};

TEST_F(Output_catalog_test, lists_every_place_of_the_pipeline_with_its_feeding_grabbers_in_vertex_order)
{
    // The camera feeds x, writer, lonely and the output pipe directly, and net_out through pass.
    // The reader net_in feeds y alone. The entries follow the order in which the parts are written
    // here, not their ids: the input pipe has id 20 and comes first.
    const auto engine = build_engine(v2_pipeline(
        input_pipe(20, "in") + component(1, "cam", camera_type, property("stream_index", "2,5")) +
        component(2, "pass", pass_through_type()) +
        component(3, "net_out", network_writer_type,
                  property("port", "5000") + property("network_behavior", "Push")) +
        component(4, "net_in", network_reader_type, property("port", "6000")) +
        component(5, "x", rpc_shared_type) + component(6, "y", rpc_only_type) +
        component(7, "writer", writer_type, property("filename_stem", "rec")) +
        component(8, "location", location_type) +
        component(9, "lonely", sha256_writer_type, property("filename_stem", "alone")) +
        output_pipe(21, "out") + connection(20, "", 2, "input") + connection(1, "output", 2, "input") +
        connection(2, "output", 3, "input") + connection(1, "output", 5, "input") +
        connection(4, "output", 6, "input") + connection(1, "output", 7, "input") +
        connection(7, "recording_location_output", 8, "file_writer_input") +
        connection(1, "output", 9, "input") + connection(1, "output", 21, "")));
    ASSERT_NE(engine, nullptr);

    v1::OutputCatalog catalog;
    keldo::lyr::msg::system_v2::build_output_catalog(engine->data(), catalog);

    const std::string host = host_name();
    // The catalog is expected to resolve the writer's relative folder against the working
    // directory, as absolute does here.
    const std::string own = std::filesystem::absolute("own_folder").string();
    // Stops before the distance, which each expected line adds with the closing bracket.
    const std::string cam = "[cam " + camera_type + " 2,5, ";
    // From cam to net_out are two connections, through pass, hence 2; the direct ones count 1. x
    // is listed as its own grabber at distance 0, without indices, and not with cam. writer takes
    // the folder of the location it is connected to, whose leading slash makes the double one,
    // while lonely has no location and shows its own folder. pass, y and location get no entry.
    EXPECT_EQ(lines(catalog), (std::vector<std::string>{
                                  "keldo:/pipe 0 in",
                                  "tcp://" + host + ":5000 1 net_out network_behavior=Push " + cam + "2]",
                                  "tcp://" + host + ":6000 0 net_in network_behavior=subscribe",
                                  "rpc://x 1 x [x " + rpc_shared_type + "  0]",
                                  "keldo:/location//srv/location 1 writer filename_stem=rec " + cam + "1]",
                                  "keldo:/location/" + own + " 1 lonely filename_stem=alone " + cam + "1]",
                                  "keldo:/pipe 1 out " + cam + "1]",
                              }));
}

// A reader's entry names where the reader connects: its own host, so that a
// client's sink binds there (a GUI elsewhere is named by the reader's host);
// only a host of every address becomes this machine's name. A writer's
// entry always carries this machine's name.
TEST_F(Output_catalog_test, a_reader_s_entry_carries_the_reader_s_own_host)
{
    const std::string host = host_name();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.168.7.20", "192.168.7.20"}, {"gui-machine.lan", "gui-machine.lan"}, {"127.0.0.1", "127.0.0.1"},
        {"*", host},                       {"0.0.0.0", host},                     {"", host}};
    for (const auto& [reader_host, listed] : cases)
    {
        const auto engine = build_engine(v2_pipeline(
            component(1, "net_in", network_reader_type, property("port", "6000") + property("host", reader_host)) +
            component(2, "net_out", network_writer_type,
                      property("port", "5000") + property("host", reader_host) +
                          property("network_behavior", "Push"))));
        ASSERT_NE(engine, nullptr) << reader_host;
        v1::OutputCatalog catalog;
        keldo::lyr::msg::system_v2::build_output_catalog(engine->data(), catalog);
        // Nothing is connected in this pipeline, so neither line ends with a grabber.
        EXPECT_EQ(lines(catalog), (std::vector<std::string>{
                                      "tcp://" + listed + ":6000 0 net_in network_behavior=subscribe",
                                      "tcp://" + host + ":5000 1 net_out network_behavior=Push",
                                  }))
            << "host " << reader_host;
    }
}

// Two paths lead from cam to the writer, of 1 and of 3 connections. The camera must appear once,
// with the 1, and not once per path.
TEST_F(Output_catalog_test, a_grabber_far_upstream_is_listed_at_its_shortest_distance)
{
    // cam reaches the writer directly and through two pass-throughs.
    const auto engine =
        build_engine(v2_pipeline(component(1, "cam", camera_type) + component(2, "p1", pass_through_type()) +
                                 component(3, "p2", pass_through_type()) +
                                 component(4, "writer", writer_type, property("filename_stem", "s")) +
                                 connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
                                 connection(3, "output", 4, "input") + connection(1, "output", 4, "input")));
    ASSERT_NE(engine, nullptr);

    v1::OutputCatalog catalog;
    keldo::lyr::msg::system_v2::build_output_catalog(engine->data(), catalog);

    // These two are ASSERTs because the lines below index element 0, which must exist.
    ASSERT_EQ(catalog.entries_size(), 1);
    ASSERT_EQ(catalog.entries(0).grabbers_size(), 1);
    EXPECT_EQ(catalog.entries(0).grabbers(0).distancetoentry(), 1u);
    // The pipeline sets no stream index, so the single one comes from the camera's default "1".
    EXPECT_EQ(catalog.entries(0).grabbers(0).streamindices_size(), 1);
}

// The walk meets x, net_out and y in this order. x is added, "Sideways" raises the exception at
// net_out, and y is never reached although it would have got an entry.
TEST_F(Output_catalog_test, a_behaviour_that_names_no_behaviour_ends_the_walk_and_keeps_the_entries_before)
{
    const auto engine = build_engine(
        v2_pipeline(component(1, "x", rpc_shared_type) +
                    component(2, "net_out", network_writer_type, property("network_behavior", "Sideways")) +
                    component(3, "y", rpc_shared_type)));
    ASSERT_NE(engine, nullptr);

    // Lives outside the checked statement, so what was added before the exception can still be
    // read after it.
    v1::OutputCatalog catalog;
    EXPECT_THROW(keldo::lyr::msg::system_v2::build_output_catalog(engine->data(), catalog),
                 keldo::Bad_enum_storage_string);
    // One entry means that net_out left no half-filled entry behind either.
    ASSERT_EQ(catalog.entries_size(), 1);
    EXPECT_EQ(catalog.entries(0).url(), "rpc://x");
}

} // namespace
} // namespace keldo::test
