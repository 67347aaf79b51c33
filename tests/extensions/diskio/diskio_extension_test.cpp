/*
 * Loads the built disk extension from a private copy and drives its image writer together with a
 * recording location, then compares the files on disk. The fixture parses the search path, loads
 * the extension and installs the capability managers before a test body runs; the tests get their
 * writer from the extension's factory. Messages go in through the writer's input, while the shared
 * recording manager starts and stops the recording and moves it to a new directory when a limit is
 * passed. Files are examined only after recording and components have stopped.
 */
#include "diskio_plugins.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/man/capability_managers.h"
#include "keldo/xtn/man/extension_manager.h"

#include "support/component/connection_table.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <jansson.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace po = boost::program_options;
namespace pbc = keldo::pb::container::v1;
using keldo::cmp::Directory_path;
using keldo::test::Connection_table;
using keldo::util::rec::Recording_manager;
using keldo::util::rec::Recording_message;

const std::string image_writer_type = "keldo::xtn::diskio::Diskio_image_writer";

// The delivered extension folder copied below a search path of the test's own.
class Diskio_extension_test : public ::testing::Test
{
  protected:
    Diskio_extension_test()
    {
        // The search path given below is the parent folder, so the extension has to sit in a
        // subfolder of its own, with the library and its settings side by side.
        const fs::path copy = folder.path() / "extensions" / "diskio";
        fs::create_directories(copy);
        for (const char* file : {"keldo_xtn_diskio.so", "extension_settings.json"})
            fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / file, copy / file);
        po::options_description description;
        description.add(keldo::xtn::man::extension_framework_options());
        po::variables_map variables;
        const std::vector<std::string> arguments{"--extensions-path",
                                                 (folder.path() / "extensions").string()};
        po::store(po::command_line_parser(arguments).options(description).run(), variables);
        extensions.load_extensions(variables);
        // Works on the list of loaded extensions and therefore has to follow load_extensions; on
        // an empty list there would be nothing to hand the managers to.
        keldo::xtn::man::Setter_bundle(extensions.extensions()).install();
    }

    keldo::xtn::cap::cmp::Extension_component_factory& factory()
    {
        // The at call throws when loading found nothing, which fails the test at this point
        // instead of reading past the end of the list.
        auto* owner = dynamic_cast<keldo::xtn::cap::cmp::Extension_with_component_factory*>(
            extensions.extensions().at(0).get());
        return *owner->component_factory();
    }

    // An image writer connected to a Recording Location of the root, both started.
    std::shared_ptr<keldo::cmp::Component> started_image_writer(const fs::path& root)
    {
        location = keldo::test::create_plugin(keldo::test::location_plugin, "location");
        keldo::test::set_value(*location, "recording_location_directory", Directory_path{root});
        // A fraction of 1.0 allows the whole disk, so the fill level of the test machine does not
        // decide whether recording goes on.
        keldo::test::set_value(*location, "maximum_disk_usage_fraction", 1.0);
        auto writer = factory().create_component(image_writer_type, nullptr);
        keldo::test::set_value(*writer, "instance_id", std::string("images"));
        // The connection has to exist before initialization: a writer without a recording location
        // refuses to initialize.
        table.connect(writer, "recording_location_output", location, "file_writer_input");
        // The location comes first, so that the writer finds it initialized and started when its
        // own turn comes.
        for (const auto& component : {location, writer})
        {
            EXPECT_TRUE(component->initialize_component(table.context()));
            EXPECT_TRUE(component->start_component());
        }
        return writer;
    }

    // Members are destroyed in reverse order. The folder, declared first, goes last, after the
    // connection table, the location and the extension manager whose library was loaded from it.
    keldo::test::Temporary_folder folder;
    std::shared_ptr<Recording_manager> manager = Recording_manager::instance();
    keldo::xtn::man::Extension_manager extensions;
    std::shared_ptr<keldo::cmp::Component> location;
    Connection_table table;
};

// An empty id leaves the field unset, which differs from setting it to an empty text. The returned
// reference points into the message, so it is valid only as long as the message lives.
pbc::data::Data& add_item(pbc::BaseType& message, const std::string& data_id, std::size_t bytes)
{
    pbc::data::Data& item = *message.add_data();
    if (!data_id.empty())
        item.set_dataid(data_id);
    item.set_buffer(std::string(bytes, 'i'));
    return item;
}

// The pixel format sits in a protobuf extension nested inside another one. Without a format the
// inner extension is not created at all, so the writer sees it as absent and not as a default
// value.
void set_codec(pbc::data::Data& item, pbc::data::MediaCodecProperties::MediaCodecId codec,
               std::optional<pbc::data::VideoCodecProperties::PixelFormatType> pixel_format)
{
    auto& codec_message = *item.mutable_metadata()->mutable_codec();
    codec_message.set_majortype(pbc::data::Codec::MEDIA);
    codec_message.set_mediacodec(pbc::data::Codec::VIDEO);
    auto& media = *codec_message.mutable_properties()->MutableExtension(
        pbc::data::MediaCodecProperties::MediaProperties);
    media.set_codecid(codec);
    if (pixel_format)
        media.MutableExtension(pbc::data::VideoCodecProperties::VideoProperties)
            ->set_pixelformat(*pixel_format);
}

// Directory iteration has no fixed order, so the names are sorted. Comparing the full list also
// catches files that should not be there.
std::vector<std::string> file_names(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Diskio_extension_test, offers_the_image_writer_and_takes_the_recording_manager)
{
    ASSERT_EQ(extensions.extensions().size(), 1u);
    const auto& extension = *extensions.extensions()[0];
    EXPECT_EQ(extension.name(), "keldo::xtn::diskio::Diskio_extension");
    EXPECT_TRUE(extension.has_capability("recording_manager"));
    EXPECT_TRUE(extension.has_capability("component_factory"));
    const auto infos = factory().component_infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type_name(), image_writer_type);
    EXPECT_EQ(infos[0].display_name().str(), "Image Writer");
    // An unknown type name is answered with null, not with an exception.
    EXPECT_EQ(factory().create_component("keldo::xtn::diskio::Other", nullptr), nullptr);
    auto* receiver = dynamic_cast<keldo::xtn::cap::st::rec::Extension_with_recording_manager*>(
        extensions.extensions()[0].get());
    ASSERT_NE(receiver, nullptr);
    EXPECT_THROW(receiver->set_recording_manager(nullptr), keldo::Invalid_pointer);
}

TEST_F(Diskio_extension_test, every_data_item_with_an_id_becomes_a_file_listed_in_the_meta_file)
{
    const fs::path root = folder.path() / "root";
    fs::create_directories(root);
    const auto writer = started_image_writer(root);
    manager->start_recording();
    // Starting the recording creates the directory, before any message has arrived.
    ASSERT_EQ(keldo::test::subfolders(root).size(), 1u);
    const fs::path directory = keldo::test::subfolders(root)[0];

    auto message = keldo::test::stamped_message("front cam", 5);
    auto& png = add_item(*message, "a", 1000);
    png.add_streamindices("0");
    png.add_streamindices("1");
    png.add_coordinates()->set_mytype(pbc::coordinates::Coordinate::Geographic);
    set_codec(png, pbc::data::MediaCodecProperties::CODEC_ID_PNG,
              pbc::data::VideoCodecProperties::PIX_FMT_RGB24);
    // An item without an id gets no file but still uses up its number: the next item becomes 0003
    // and no 0002 appears.
    add_item(*message, "", 10);
    // 24 bytes on top of the 1000 of the first item make the 1024 that the limits below are set
    // around; the ten bytes of the item without an id do not count.
    add_item(*message, "b", 24);
    EXPECT_TRUE(writer->receive("input", keldo::test::base_type_message(message), {}));

    // The writer reports the 1024 buffer bytes it wrote: at that limit nothing changes, one byte below it
    // the directory does.
    manager->set_limits(root, 1024, 1u << 30, 1.0);
    manager->check_locations();
    EXPECT_EQ(keldo::test::subfolders(root).size(), 1u);
    manager->set_limits(root, 1023, 1u << 30, 1.0);
    // Sleeps until 10 ms into the next whole second, so that the second directory is created in a
    // later second than the first and the two can be told apart and ordered by time.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) +
                                  std::chrono::milliseconds(10));
    manager->check_locations();
    ASSERT_EQ(keldo::test::subfolders(root).size(), 2u);
    // Wide limits again, so that the following message does not cause another change of directory.
    manager->set_limits(root, 1u << 30, 1u << 30, 1.0);
    const fs::path second_directory = keldo::test::subfolders(root)[1];

    // The suffix of an id is fixed the first time it is seen.
    auto later = keldo::test::stamped_message("front cam", 6);
    // The id was first seen with PNG and RGB24. The item is now MJPEG without a pixel format and
    // still ends up in 0001_front_cam_RGB24.png.
    auto& mjpeg = add_item(*later, "a", 3);
    set_codec(mjpeg, pbc::data::MediaCodecProperties::CODEC_ID_MJPEG, std::nullopt);
    // An explicit codec of none gives the suffix .none, while item b, which has no codec at all,
    // got .dat.
    auto& none = add_item(*later, "c", 3);
    set_codec(none, pbc::data::MediaCodecProperties::CODEC_ID_NONE, std::nullopt);
    EXPECT_TRUE(writer->receive("input", keldo::test::base_type_message(later), {}));
    manager->stop_recording();
    EXPECT_TRUE(writer->stop_component());
    EXPECT_TRUE(location->stop_component());

    // A data file name is built from the number, the source with its space replaced, the stream
    // indices if there are some, the pixel format and the suffix. The meta file carries the same
    // source and stream part.
    EXPECT_EQ(file_names(directory),
              (std::vector<std::string>{"0001_front_cam_strm[0-1]_RGB24.png", "0003_front_cam.dat",
                                        "meta_front_cam_strm[0-1].json"}));
    // The numbering starts again in the new directory.
    EXPECT_EQ(
        file_names(second_directory),
        (std::vector<std::string>{"0001_front_cam_RGB24.png", "0002_front_cam.none", "meta_front_cam.json"}));
    EXPECT_EQ(fs::file_size(directory / "0001_front_cam_strm[0-1]_RGB24.png"), 1000u);
    json_error_t error;
    json_t* meta = json_load_file((directory / "meta_front_cam_strm[0-1].json").c_str(), 0, &error);
    ASSERT_NE(meta, nullptr) << error.text;
    json_t* entries = json_object_get(meta, "entries");
    // Entries are keyed by the file name without its suffix. Each holds the coordinates of the
    // item together with those of the message: item a brings a Geographic one of its own and so
    // has 2, item b has just the 1 from the message.
    EXPECT_EQ(json_object_size(entries), 2u);
    EXPECT_EQ(json_array_size(json_object_get(entries, "0001_front_cam_strm[0-1]_RGB24")), 2u);
    EXPECT_EQ(json_array_size(json_object_get(entries, "0003_front_cam")), 1u);
    // Releases the whole tree. The values from json_object_get are borrowed from it and must not
    // be released on their own.
    json_decref(meta);
}

TEST_F(Diskio_extension_test, names_from_message_fields_stay_inside_the_recording_directory)
{
    const fs::path root = folder.path() / "root";
    fs::create_directories(root);
    const auto writer = started_image_writer(root);
    manager->start_recording();
    const fs::path directory = keldo::test::subfolders(root).at(0);

    // From a recording directory below the root, two steps up lead to the temporary folder, which
    // the scan below covers, so a file that escaped would be found.
    auto message = keldo::test::stamped_message("../../escape\n\"quoted\"", 5);
    auto& item = add_item(*message, "x", 8);
    item.add_streamindices("a/../b");
    item.add_streamindices("..");
    EXPECT_TRUE(writer->receive("input", keldo::test::base_type_message(message), {}));
    manager->stop_recording();
    EXPECT_TRUE(writer->stop_component());
    EXPECT_TRUE(location->stop_component());

    std::size_t files = 0;
    // Walks everything below the temporary folder; apart from the recording directory, only the
    // copied extension may hold regular files.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file() && entry.path().parent_path() != directory &&
            entry.path().parent_path() != folder.path() / "extensions" / "diskio")
            ADD_FAILURE() << "written outside the recording directory: " << entry.path();
    for (const auto& name : file_names(directory))
    {
        ++files;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\n'), std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
    // One data file and one meta file. The count also makes sure that the loop above had names to
    // check.
    EXPECT_EQ(files, 2u);
    // Each dot, slash and newline becomes one underscore: the six characters of ../../ give six
    // after the separator, a/../b becomes a____b and .. becomes __. Quotes are kept, so the meta
    // file has to escape them.
    const std::string data_name = "0001_______escape_\"quoted\"_strm[a____b-__].dat";
    EXPECT_TRUE(fs::is_regular_file(directory / data_name));
    json_error_t error;
    json_t* meta =
        json_load_file((directory / "meta_______escape_\"quoted\"_strm[a____b-__].json").c_str(), 0, &error);
    ASSERT_NE(meta, nullptr) << error.text;
    EXPECT_EQ(json_object_size(json_object_get(meta, "entries")), 1u);
    json_decref(meta);
}

TEST_F(Diskio_extension_test, without_a_recording_location_the_image_writer_does_not_initialize)
{
    auto writer = factory().create_component(image_writer_type, nullptr);
    // A table that holds the writer alone, so its context offers no location to connect to.
    Connection_table alone;
    alone.add(writer);
    EXPECT_FALSE(writer->initialize_component(alone.context()));
}

} // namespace
