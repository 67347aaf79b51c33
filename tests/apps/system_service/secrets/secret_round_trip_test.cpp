// A secret survives the round trip of a client that saves and sends back
// what it read: the mask "********" in place of a secret value leaves the
// value as it was, in SET_PIPELINE, PERSIST_PIPELINE, RPC "set" and a new
// component made from its description; GET_PIPELINE answers the value itself.
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

const std::string secret_type = "keldo::test::plg::Secret_component";
const std::string mask = "********";

void set_property(v1::PipelineComponentDefinition& definition, const std::string& key,
                  const std::string& value)
{
    for (auto& property : *definition.mutable_properties())
        if (property.key() == key)
        {
            property.mutable_values(0)->set_stringvalue(value);
            return;
        }
    auto& property = *definition.add_properties();
    property.set_key(key);
    property.add_values()->set_stringvalue(value);
}

std::string property_text(const v1::Pipeline& pipeline, const std::string& name, const std::string& key)
{
    for (const auto& definition : pipeline.recordingsettings().pipelinecomponents())
        if (definition.name() == name)
            for (const auto& property : definition.properties())
                if (property.key() == key && property.values_size() == 1)
                    return property.values(0).stringvalue();
    return "(absent)";
}

v1::Pipeline pipeline_of(const std::vector<std::pair<std::string, std::string>>& components)
{
    v1::Pipeline pipeline;
    pipeline.set_version(3);
    pipeline.mutable_recordingsettings()->set_name("System V2 Pipeline");
    int id = 1;
    for (const auto& [name, password] : components)
    {
        auto& definition = *pipeline.mutable_recordingsettings()->add_pipelinecomponents();
        definition.set_componenttype(secret_type);
        definition.set_id(id++);
        definition.set_name(name);
        set_property(definition, "password", password);
        set_property(definition, "label", mask);
    }
    return pipeline;
}

class Secret_round_trip : public testing::Test
{
  protected:
    Secret_round_trip() : plugins_(folder_.path() / "plugins"), file_(folder_.path() / "saved.kdp")
    {
        fs::create_directories(plugins_);
        fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / "keldo_cmp_plg_test_secret.so",
                      plugins_ / "keldo_cmp_plg_test_secret.so");
        // Synchronous state changes: a SET_PIPELINE is answered once it is done.
        process_ = service_.start({"--v2-cmp-search-path", plugins_.string(), "--v2-pipeline", file_.string(),
                                   "--v2-asynchronous-stopping", "off"});
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 10000);
    }

    // Checked inside the plugin: the secret itself never travels back.
    bool password_is(const std::string& component, const std::string& candidate)
    {
        const auto answer = client_->rpc(component, "password_is", {candidate});
        EXPECT_EQ(answer.propertyvalues_size(), 1) << answer.ShortDebugString();
        return answer.propertyvalues_size() == 1 && answer.propertyvalues(0).values_size() == 1 &&
               answer.propertyvalues(0).values(0).stringvalue() == "yes";
    }

    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    fs::path plugins_;
    fs::path file_;
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
};

TEST_F(Secret_round_trip, a_pipeline_read_back_and_sent_with_masks_keeps_its_secret)
{
    client_->set_pipeline(pipeline_of({{"vault", "s3cr3t"}}));
    ASSERT_TRUE(password_is("vault", "s3cr3t")) << process_->output();

    // GET_PIPELINE answers the value: a client saves complete pipelines from it.
    auto fetched = client_->get_pipeline();
    EXPECT_EQ(property_text(fetched, "vault", "password"), "s3cr3t");
    // A mask for a property that is not secret is an ordinary text.
    EXPECT_EQ(property_text(fetched, "vault", "label"), mask);

    // Sent back with the secret masked, as a client shows it.
    auto& definition = *fetched.mutable_recordingsettings()->mutable_pipelinecomponents(0);
    set_property(definition, "password", mask);
    client_->set_pipeline(fetched);
    EXPECT_TRUE(password_is("vault", "s3cr3t"));
    EXPECT_EQ(property_text(client_->get_pipeline(), "vault", "password"), "s3cr3t");

    client_->request(v1::PERSIST_PIPELINE,
                     [&](v1::RequestBase& r)
                     {
                         *r.MutableExtension(v1::PersistPipelineRequestMessage::PersistPipelineRequest)
                              ->mutable_pipeline() = fetched;
                     });
    const auto persisted = pb::controlmessages::read_pipeline_file(file_);
    ASSERT_TRUE(persisted);
    EXPECT_EQ(property_text(*persisted, "vault", "password"), "s3cr3t");
    EXPECT_EQ(property_text(*persisted, "vault", "label"), mask);

    // The log never holds the secret.
    EXPECT_EQ(process_->output().find("s3cr3t"), std::string::npos);
}

TEST_F(Secret_round_trip, rpc_set_with_the_mask_keeps_the_secret_and_answers_masked)
{
    client_->set_pipeline(pipeline_of({{"vault", "s3cr3t"}}));

    const auto kept = client_->rpc("vault", "set", {"password", mask});
    EXPECT_EQ(kept.errors_size(), 0) << kept.ShortDebugString();
    EXPECT_TRUE(password_is("vault", "s3cr3t"));
    ASSERT_EQ(kept.propertyvalues_size(), 1);
    EXPECT_EQ(kept.propertyvalues(0).values(0).stringvalue(), mask);

    client_->rpc("vault", "set", {"password", "n3w"});
    EXPECT_TRUE(password_is("vault", "n3w"));
    // The running pipeline follows the change; the label's mask is a text.
    EXPECT_EQ(property_text(client_->get_pipeline(), "vault", "password"), "n3w");
    client_->rpc("vault", "set", {"label", mask});
    EXPECT_EQ(property_text(client_->get_pipeline(), "vault", "label"), mask);
}

TEST_F(Secret_round_trip, a_component_made_from_its_description_gets_its_own_default)
{
    client_->set_pipeline(pipeline_of({{"vault", "s3cr3t"}}));
    // A client adds a component with the values of the type's description,
    // where the secret's default reads as the mask.
    client_->set_pipeline(pipeline_of({{"vault", mask}, {"fresh", mask}}));
    EXPECT_TRUE(password_is("vault", "s3cr3t"));
    EXPECT_TRUE(password_is("fresh", "factory"));
    const auto fetched = client_->get_pipeline();
    EXPECT_EQ(property_text(fetched, "fresh", "password"), "factory");
    EXPECT_EQ(property_text(fetched, "vault", "password"), "s3cr3t");
}

} // namespace
} // namespace keldo::test
