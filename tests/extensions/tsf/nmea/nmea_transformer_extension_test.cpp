// The NMEA transformer extension loaded through the host's extension
// manager: its name, capability, entry and descriptions, and one summary
// per push from everything decoded so far.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/tsf/transformer_factory.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/man/capability_managers.h"
#include "keldo/xtn/man/extension_manager.h"

#include "support/captured_log.h"
#include "support/data/nmea_sentences.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace po = boost::program_options;
namespace pbc = keldo::pb::container::v1;
using keldo::tsf::Description;

// The delivered extension folder copied below a search path of the test's
// own, with the settings given.
class Nmea_transformer_extension_test : public ::testing::Test
{
  protected:
    // Takes the extension from file to usable entries: copy the library, write the settings, parse
    // the search path as a command line, load, fetch the capability and register its transformers.
    // Call it once per test, because copy_file throws if the target exists. A failed ASSERT leaves
    // this function but not the calling test, which would then go on with empty entries.
    void load(const std::string& settings)
    {
        const fs::path copy = folder.path() / "extensions" / "tsf_nmea";
        fs::create_directories(copy);
        fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_tsf_nmea.so",
                      copy / "keldo_xtn_tsf_nmea.so");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before load_extensions can read it.
        std::ofstream(copy / "extension_settings.json") << settings;
        po::options_description description;
        description.add(xtn::man::extension_framework_options());
        po::variables_map variables;
        // The parser takes a vector as bare arguments, so there is no program name in front.
        const std::vector<std::string> arguments{"--extensions-path",
                                                 (folder.path() / "extensions").string()};
        po::store(po::command_line_parser(arguments).options(description).run(), variables);
        extensions.load_extensions(variables);
        ASSERT_EQ(extensions.extensions().size(), 1u);
        const auto views = xtn::man::collect_capability<xtn::cap::tsf::Extension_with_transformer_factory>(
            extensions.extensions(), xtn::cap::names::transformer_factory(), "test");
        ASSERT_EQ(views.size(), 1u);
        factory = views[0].capability->transformer_factory();
        factory->register_transformers(entries);
        ASSERT_EQ(entries.size(), 1u);
    }

    // Members are destroyed in reverse order: entries and factory, which come from the loaded
    // library, go before the manager that loaded it, and the folder holding the library goes last.
    Temporary_folder folder;
    xtn::man::Extension_manager extensions;
    std::shared_ptr<keldo::tsf::Transformer_factory> factory;
    keldo::tsf::Transformer_entries entries;
};

// With pretty printing off, write_json gives a single line and ends it with a newline, hence the
// "\n" in the expected texts. Property trees keep values as text, so numbers appear in quotes.
std::string json(const Description& description)
{
    std::ostringstream out;
    boost::property_tree::write_json(out, description, false);
    return out.str();
}

TEST_F(Nmea_transformer_extension_test, offers_one_transformer_with_its_descriptions_and_priority)
{
    // Created ahead of load, since the line about the added entry is logged during registration.
    Captured_log log;
    load(R"({"enabled": true, "priority": 5})");
    const auto& extension = *extensions.extensions().at(0);
    EXPECT_EQ(extension.name(), "keldo::xtn::tsf::nmea::nmea_transformer_extension");
    EXPECT_TRUE(extension.has_capability("transformer_factory"));
    const auto& entry = entries[0];
    EXPECT_EQ(entry.name, "keldo::xtn::tsf::nmea::nmea_transformer");
    EXPECT_EQ(entry.priority, 5);
    EXPECT_TRUE(log.contains("Transformer entry keldo::xtn::tsf::nmea::nmea_transformer has been added"));
    ASSERT_EQ(entry.input_descriptions.size(), 1u);
    EXPECT_EQ(json(entry.input_descriptions[0]),
              "{\"transport\":\"0\",\"coordinates\":{\"geographic\":\"nmea\"}}\n");
    ASSERT_EQ(entry.output_descriptions.size(), 1u);
    EXPECT_EQ(json(entry.output_descriptions[0]), "{\"transport\":\"0\",\"coordinates\":{\"geographic\":\"{"
                                                  "nmea,xyz}\"},\"sensors\":[{\"unit\":\"2\"}]}\n");

    const auto transformer = entry.create();
    EXPECT_EQ(transformer->name(), "keldo::xtn::tsf::nmea::nmea_transformer");
    EXPECT_FALSE(transformer->configured());
    // The offered input differs from the registered one on purpose: transport "7" and an extra
    // key. The stored output shows what is overwritten and what passes through: transport becomes
    // "0", geographic becomes "{nmea,xyz}" and "other" is kept. The registered "sensors" do not
    // appear in it.
    Description offered;
    offered.put("transport", "7");
    offered.put("coordinates.geographic", "nmea");
    offered.put("other", "kept");
    EXPECT_TRUE(transformer->configure(offered, Description()));
    EXPECT_TRUE(transformer->configured());
    EXPECT_EQ(json(transformer->input_description()), json(offered));
    EXPECT_EQ(json(transformer->output_description()),
              "{\"transport\":\"0\",\"coordinates\":{\"geographic\":\"{nmea,xyz}\"},\"other\":\"kept\"}\n");
}

// The priority "high" is no number and falls back to 999 without a warning, since the exact
// comparison of messages below leaves no room for one.
TEST_F(Nmea_transformer_extension_test, a_missing_or_textual_priority_is_999_and_unused_settings_are_named)
{
    Captured_log log(keldo::log::Severity::Warning);
    load(
        R"({"enabled": true, "priority": "high", "class": {"keldo::xtn::tsf::nmea::nmea_transformer": {"x": 1}}})");
    EXPECT_EQ(entries[0].priority, 999);
    entries[0].create();
    entries[0].create();
    // Two create calls give two identical warnings, so the settings are checked for each
    // transformer made. The round brackets matter: they build a vector of two copies of the text.
    EXPECT_EQ(log.messages(), (std::vector<std::string>(
                                  2, "Settings for 'class.keldo::xtn::tsf::nmea::nmea_transformer' available "
                                     "but not used.")));
}

TEST_F(Nmea_transformer_extension_test, every_push_emits_one_summary_of_everything_decoded_so_far)
{
    load(R"({"enabled": true})");
    const auto transformer = entries[0].create();
    std::vector<std::shared_ptr<keldo::tsf::Data>> emitted;
    // The slot collects the results while push runs, which is why the tests below can look at the
    // list right after a push.
    transformer->output().connect([&](std::shared_ptr<keldo::tsf::Data> data) { emitted.push_back(data); });
    // Reads the geographic position from the second coordinates entry of the i-th result. It
    // returns a copy, so the value outlives the container read here.
    const auto geographic = [&](std::size_t i)
    {
        const auto container = emitted.at(i)->read();
        return container->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate);
    };

    // Even a push without sentences emits a summary; with nothing decoded yet, the position is 0
    // and the heading is unset rather than 0.
    transformer->push(keldo::tsf::make_base_type_data(std::make_shared<pbc::BaseType>()));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0]->type, keldo::tsf::Data::Type::Message);
    EXPECT_EQ(emitted[0]->index, -1);
    EXPECT_EQ(emitted[0]->buffer, "");
    EXPECT_EQ(geographic(0).y(), 0.0);
    EXPECT_FALSE(geographic(0).has_heading());

    // The later GPRMC replaces the position of GPGGA, here with the signs turned: 4807.038,S is
    // -(48 + 7.038 / 60) = -48.1173 and 01131.000,W is -(11 + 31 / 60) = -11.51667. The height
    // 545.4 remains from GPGGA. The heading is the 224.19 of PASHR, not the 084.4 in GPRMC.
    transformer->push(keldo::tsf::make_base_type_data(nmea_container(
        {nmea_sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
         nmea_sentence("GPRMC,123520,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W"),
         nmea_sentence("PASHR,085335.000,224.19,T,-01.26,00.83,-0.20,0.101,0.113,0.267,1,0")})));
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_NEAR(geographic(1).y(), -48.1173, 1e-9);
    EXPECT_NEAR(geographic(1).x(), -11.516666666666667, 1e-9);
    EXPECT_EQ(geographic(1).z(), 545.4);
    EXPECT_EQ(geographic(1).heading(), 224.19);
    EXPECT_EQ(geographic(1).epsg(), "epsg:4326");

    transformer->push(keldo::tsf::make_base_type_data(std::make_shared<pbc::BaseType>()));
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(geographic(2).heading(), 224.19) << "the state carries over";

    // A default-made Data holds no container to read. The push throws before anything is emitted,
    // so the count stays at 3 and no summary of the older state goes out.
    EXPECT_THROW(transformer->push(std::make_shared<keldo::tsf::Data>()), std::system_error);
    EXPECT_EQ(emitted.size(), 3u);
}

} // namespace
} // namespace keldo::test
