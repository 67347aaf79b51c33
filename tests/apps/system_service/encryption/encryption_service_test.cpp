// A Clock's messages through an Encryptor and a Decryptor into a File Writer,
// in the real service on its ZeroMQ control socket: the restored messages
// reach the recording; RPC switches the Encryptor and never shows its public
// key; the private key reads as the mask in descriptions, and a pipeline sent
// back with the mask keeps the key, so decryption goes on.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/rsa_key_pair.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

// The same text is used in both directions: it is compared exactly with what the service reports
// and is sent back in place of the key.
const std::string mask = "********";

// Each test gets its own folder, key pair and running service. A test sets pipeline() through
// client_ first; record() then starts it, waits for data on disk and stops it, so it can run again
// after another pipeline is set.
class Encryption_service : public testing::Test
{
  protected:
    Encryption_service()
    {
        fs::create_directories(root_);
        process_ = service_.start(
            {"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR, "--v2-asynchronous-stopping", "off"});
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 10000);
    }

    v1::Pipeline pipeline() const
    {
        // PEM text spans several lines, and a quoted string in protobuf text format cannot hold a
        // raw line break, so each one is escaped before the pipeline text is parsed.
        const auto escaped = [](const std::string& text) { return google::protobuf::CEscape(text); };
        return parse_pipeline(v2_pipeline(
            component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "50")) +
            component(2, "encryptor", "keldo::cmp::plg::encryption::encryptor::Encryptor_component",
                      property("public_key", escaped(keys_.first->pem)) + property("session_sync", "10")) +
            component(3, "decryptor", "keldo::cmp::plg::encryption::decryptor::Decryptor_component",
                      property("private_key", escaped(keys_.second->pem))) +
            component(4, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                      property("filename_stem", "restored")) +
            component(5, "location", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                      property("recording_location_directory", root_.string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
            connection(3, "output", 4, "input") +
            connection(4, "recording_location_output", 5, "file_writer_input")));
    }

    // Runs the pipeline while recording until the writer holds a few
    // messages; the source ids of what it recorded.
    std::vector<std::string> record()
    {
        // Folders that exist already are remembered, so a second call in the same test cannot
        // mistake the first call's recording for its own.
        const auto before = subfolders(root_);
        client_->request(v1::START_PIPELINE);
        client_->request(v1::START_RECORDING);
        fs::path file;
        // A time-out is only an EXPECT failure, so the two stop requests below are still sent.
        EXPECT_TRUE(wait_until(
            [&]
            {
                // The path found is kept between polls through the reference capture; an empty
                // path means that no new recording has appeared yet.
                for (const auto& folder : subfolders(root_))
                    if (std::find(before.begin(), before.end(), folder) == before.end() &&
                        fs::exists(folder / "restored.dat"))
                        file = folder / "restored.dat";
                return !file.empty() && data_records(file).size() >= 3;
            }));
        client_->request(v1::STOP_RECORDING);
        client_->request(v1::STOP_PIPELINE);
        std::vector<std::string> sources;
        // The file is read again after the stop, so more than three records may come back. Without
        // a file the result is empty, and the callers' size checks report it.
        for (const auto& record : file.empty() ? std::vector<Data_record>() : data_records(file))
        {
            pb::container::v1::BaseType message;
            EXPECT_TRUE(message.ParseFromString(record.payload));
            // Decryption must also remove the encryption entries; a message that still lists one
            // fails here.
            EXPECT_EQ(message.encryptions_size(), 0);
            sources.push_back(message.sourceid());
        }
        return sources;
    }

    // The order of the members matters: service_ and root_ are built from folder_'s path, and
    // destruction runs in reverse, so the client goes before the process and the folder goes last.
    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    fs::path root_ = folder_.path() / "recordings";
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
    // The first key is the public one and the second the private one. They are made once per
    // fixture, so every pipeline() of a test carries the same pair.
    std::pair<std::shared_ptr<util::Rsa_key>, std::shared_ptr<util::Rsa_key>> keys_ =
        util::generate_rsa_key_pair();
};

TEST_F(Encryption_service, restores_the_clock_and_keeps_its_key_when_the_mask_comes_back)
{
    client_->set_pipeline(pipeline());
    auto sources = record();
    // This must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_GE(sources.size(), 3u) << process_->output();
    EXPECT_EQ(sources.front(), "clock");

    // Clients read the mask in place of the key.
    // The service makes the descriptions on the first request, in the background.
    v1::ListPipelineComponentsResponseMessage components;
    // Each poll overwrites components, so the checks below see the last answer, the one that names
    // the Decryptor.
    EXPECT_TRUE(wait_until(
        [&]
        {
            components =
                client_->request(v1::LIST_PIPELINE_COMPONENTS)
                    .response()
                    .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
            return components.ShortDebugString().find("Decryptor") != std::string::npos;
        }));
    EXPECT_EQ(components.ShortDebugString().find("PRIVATE KEY"), std::string::npos);
    int masked = 0;
    for (const auto& plugin : components.pipelinecomponentplugins())
        for (const auto& definition : plugin.supportedproperties())
            if (definition.id() == "private_key")
            {
                EXPECT_EQ(definition.defaultvalue(), mask);
                ++masked;
            }
    // Without this count the loop would pass even if no plugin listed a private_key.
    EXPECT_EQ(masked, 1);

    // The pipeline fetched and sent back with the mask still decrypts.
    auto fetched = client_->get_pipeline();
    // The mask is written explicitly, so the test does not depend on how get_pipeline() presents
    // the key.
    for (auto& definition : *fetched.mutable_recordingsettings()->mutable_pipelinecomponents())
        for (auto& property : *definition.mutable_properties())
            if (property.key() == "private_key")
                property.mutable_values(0)->set_stringvalue(mask);
    client_->set_pipeline(fetched);
    // The clock's messages can be restored only with the real private key, so a good second
    // recording shows that the mask did not replace it.
    sources = record();
    ASSERT_GE(sources.size(), 3u) << process_->output();
    EXPECT_EQ(sources.front(), "clock");
    EXPECT_EQ(process_->output().find("PRIVATE KEY"), std::string::npos);
}

TEST_F(Encryption_service, rpc_switches_the_encryptor_and_never_answers_its_public_key)
{
    // The pipeline is set but not started here; the RPC calls reach the component by its name,
    // "encryptor".
    client_->set_pipeline(pipeline());
    const auto capabilities = client_->rpc("encryptor", "get_capabilities", {});
    EXPECT_NE(capabilities.ShortDebugString().find("session_sync"), std::string::npos);
    EXPECT_EQ(capabilities.ShortDebugString().find("public_key"), std::string::npos);
    // The search is for upper-case PUBLIC, as in a PEM header, so an answer that merely repeats
    // the name public_key does not fail.
    EXPECT_EQ(client_->rpc("encryptor", "get", {"public_key", "enabled"}).ShortDebugString().find("PUBLIC"),
              std::string::npos);

    const auto off = client_->rpc("encryptor", "set", {"enabled", "0"});
    ASSERT_EQ(off.propertyvalues_size(), 1) << off.ShortDebugString();
    EXPECT_EQ(off.propertyvalues(0).values(0).stringvalue(), "0");
    EXPECT_TRUE(process_->wait_for_output("Encryption switched off over RPC."));
    // A refused value gives an error together with the value still in force, "0" from the step
    // before.
    const auto refused = client_->rpc("encryptor", "set", {"enabled", "true"});
    ASSERT_EQ(refused.errors_size(), 1);
    EXPECT_NE(refused.errors(0).find("Cannot parse property value 'true'"), std::string::npos);
    EXPECT_EQ(refused.propertyvalues(0).values(0).stringvalue(), "0");
    // "+1" is accepted and reads back as "1", so the answer holds the parsed value and not the
    // text sent.
    EXPECT_EQ(client_->rpc("encryptor", "set", {"enabled", "+1"}).propertyvalues(0).values(0).stringvalue(),
              "1");
}

} // namespace
} // namespace keldo::test
