/*
 * Takes components from a protobuf pipeline definition to live objects and back.
 * create_component_from_definition builds a component from the stored texts,
 * Pipeline_property_tracker writes later property changes back into the shared pipeline, and
 * describe_component turns a component into a catalog description. Creation has two forms: with
 * both a device id and a discoverer id the stored values go to the registered creator as a map,
 * otherwise they are set on the component after its creation. A tracker records changes made while
 * it exists and follows the component, so it has to be attached before the change.
 */
#include "keldo/cmp/pb/man/pipeline_component.h"
#include "keldo/cmp/pb/man/pipeline_property_tracker.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/component/probe_component.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace keldo::cmp::pb::man
{
namespace
{

namespace proto = keldo::pb::controlmessages::v1;

std::unique_ptr<Property> int_property(std::int32_t value)
{
    return std::make_unique<Property>("Stream index", "The stream's index.", Property_value(value),
                                      Property_value_range(), Property_dependencies{},
                                      default_property_attributes(), Property_attributes{}, Property::single);
}

std::unique_ptr<Property> text_property(std::string value)
{
    return std::make_unique<Property>("Label", "", Property_value(std::move(value)), Property_value_range(),
                                      Property_dependencies{}, default_property_attributes(),
                                      Property_attributes{}, Property::single);
}

// A camera with two properties of its own after the three base properties.
class Camera : public test::Probe_component
{
  public:
    explicit Camera(Component_info info) : Probe_component(std::move(info))
    {
        // The stream index defaults to 0 and the pipelines below store other numbers, which shows
        // whether a stored value was applied.
        add_property("stream_index", int_property(0));
        add_property("label", text_property("unnamed"));
    }
};

const std::string camera_type = "test::Pipeline_camera";
const std::string values_type = "test::Pipeline_discovered_camera";

// An empty values list gives a property that has its key but no value, which creation treats like
// a missing one. The returned reference stays valid when more properties are added, as a repeated
// message field keeps its elements in place.
proto::Property& add_property(proto::PipelineComponentDefinition& definition, const std::string& key,
                              std::vector<std::string> values)
{
    auto& property = *definition.add_properties();
    property.set_key(key);
    for (auto& value : values)
        property.add_values()->set_stringvalue(std::move(value));
    return property;
}

proto::PipelineComponentDefinition& add_component(proto::Pipeline& pipeline, const std::string& name,
                                                  std::int32_t stream_index)
{
    auto& definition = *pipeline.mutable_recordingsettings()->add_pipelinecomponents();
    definition.set_componenttype(camera_type);
    // The size is read after the add, so ids count from 1: the first definition gets 1, the second
    // 2.
    definition.set_id(pipeline.recordingsettings().pipelinecomponents_size());
    definition.set_name(name);
    // These three put stream_index at position 2, which the tracker test relies on when it reads
    // properties(2). The label is not among them, so a Camera built from this definition alone
    // warns about it.
    add_property(definition, "component_start_failure_handling", {"Continue_starting_pipeline"});
    add_property(definition, "user_data", {"front"});
    add_property(definition, "stream_index", {std::to_string(stream_index)});
    return definition;
}

std::int32_t stream_index(const Component& component)
{
    // std::get throws if the property holds another type, so a wrong type fails the test rather
    // than being converted.
    return std::get<std::int32_t>(component.properties().get_property("stream_index")->get_value());
}

const proto::Property* stored_property(const Pipeline_safe& pipeline, const std::string& name,
                                       const std::string& key)
{
    const auto access = pipeline.read();
    for (const auto& definition : access->recordingsettings().pipelinecomponents())
    {
        if (definition.name() != name)
            continue;
        for (const auto& property : definition.properties())
            if (property.key() == key)
                return &property;
    }
    return nullptr;
}

std::string stored_text(const Pipeline_safe& pipeline, const std::string& name, const std::string& key)
{
    const auto* property = stored_property(pipeline, name, key);
    // Gives the same text for a missing property and for one without values; a test that must tell
    // them apart uses stored_property.
    return property && property->values_size() > 0 ? property->values(0).stringvalue() : "<none>";
}

class Pipeline_component : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        manager_ = keldo::cmp::man::Component_manager::instance();
        // One output named video and no inputs, which the description test reads back as sending
        // but not receiving.
        const auto info = test::make_component_info(camera_type, "Camera", {}, {{"video", {"any"}}}, 0);
        // The info is captured by value because the manager can call the creator after SetUp has
        // returned.
        manager_->register_component(info, [info](const Property_id_to_value_map*)
                                     { return std::make_shared<Camera>(info); });
        const auto values_info = test::make_component_info(values_type, "Discovered camera", {}, {}, 0);
        manager_->register_component(values_info,
                                     [values_info](const Property_id_to_value_map* values)
                                     {
                                         // A null pointer becomes an empty optional, so a test can
                                         // tell creation without a map from creation with an empty
                                         // one.
                                         received_ = values ? std::optional(*values) : std::nullopt;
                                         return std::make_shared<Camera>(values_info);
                                     });
    }

    // Keeps values that one test received from satisfying the check in the next.
    void TearDown() override { received_.reset(); }

    std::shared_ptr<keldo::cmp::man::Component_manager> manager_;
    // What the discovered camera's creation received; static, as the
    // manager may keep the first registration for the whole program.
    static inline std::optional<Property_id_to_value_map> received_;
};

TEST_F(Pipeline_component, a_pipeline_of_two_components_maps_to_components_and_back_with_their_values)
{
    auto pipeline = std::make_shared<Pipeline_safe>();
    {
        // The block ends the write access before the pipeline is read below.
        auto access = pipeline->write();
        add_component(*access, "front", 1);
        auto& rear = add_component(*access, "rear", 2);
        add_property(rear, "label", {"rear door"});
    }
    // Must exist before the components are created, as it is there to catch the warnings of their
    // creation.
    test::Captured_log log;
    std::vector<std::shared_ptr<Component>> components;
    for (const auto& definition : pipeline->read()->recordingsettings().pipelinecomponents())
        components.push_back(create_component_from_definition(definition));
    ASSERT_EQ(components.size(), 2u);
    ASSERT_TRUE(components[0] && components[1]);

    // The definition's name becomes the instance id, which ties the component to its definition
    // when the tracker writes back.
    EXPECT_EQ(get_instance_id(components[0]->properties()), "front");
    EXPECT_EQ(stream_index(*components[0]), 1);
    EXPECT_EQ(get_start_failure_handling(components[0]->properties()),
              Component_start_failure_handling::Continue_starting_pipeline);
    EXPECT_EQ(get_instance_id(components[1]->properties()), "rear");
    EXPECT_EQ(stream_index(*components[1]), 2);
    EXPECT_EQ(std::get<std::string>(components[1]->properties().get_property("label")->get_value()),
              "rear door");
    // Only the front camera's label had no value in the pipeline.
    const auto messages = log.messages();
    // Counted by prefix here and by full text below: together they show that exactly one such
    // warning came and that it was for this label.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("No value found", 0) == 0; }),
              1);
    EXPECT_EQ(test::count_lines(log, "Warning",
                                "No value found in pipeline for property 'label' of component 'front'."),
              1);

    // Tracking starts after creation, so the values that creation set are not written back; the
    // changes below are.
    Pipeline_property_tracker tracker(pipeline);
    for (const auto& component : components)
        tracker.track_component(component);
    // The int 7 is stored as the text "7", in the definition whose name is the component's
    // instance id.
    components[0]->properties().get_property("stream_index")->set_value(7);
    components[1]->properties().get_property("label")->set_value(std::string("loading bay"));
    // The front camera's label is not in the pipeline; it stays out.
    components[0]->properties().get_property("label")->set_value(std::string("gate"));

    EXPECT_EQ(stored_text(*pipeline, "front", "stream_index"), "7");
    EXPECT_EQ(stored_text(*pipeline, "rear", "stream_index"), "2");
    EXPECT_EQ(stored_text(*pipeline, "rear", "label"), "loading bay");
    EXPECT_EQ(stored_property(*pipeline, "front", "label"), nullptr);

    // A replaced property is recorded at once and followed from then on.
    components[1]->set_property("stream_index", int_property(9));
    EXPECT_EQ(stored_text(*pipeline, "rear", "stream_index"), "9");
    components[1]->properties().get_property("stream_index")->set_value(10);
    EXPECT_EQ(stored_text(*pipeline, "rear", "stream_index"), "10");

    // What the components have now maps back to the same components.
    for (const auto& definition : pipeline->read()->recordingsettings().pipelinecomponents())
        components.push_back(create_component_from_definition(definition));
    // The new components were appended behind the two originals, so index 2 is front and index 3
    // is rear.
    EXPECT_EQ(stream_index(*components[2]), 7);
    EXPECT_EQ(stream_index(*components[3]), 10);
    EXPECT_EQ(std::get<std::string>(components[3]->properties().get_property("label")->get_value()),
              "loading bay");
}

TEST_F(Pipeline_component, a_property_that_cannot_be_set_fails_the_definition)
{
    proto::Pipeline pipeline;
    struct Case
    {
        std::string key;
        std::string value;
    };
    // Camera has no zoom property, and "not a number" does not convert to an int; both end in the
    // same exception.
    for (const auto& [key, value] : std::vector<Case>{{"zoom", "2"}, {"stream_index", "not a number"}})
    {
        SCOPED_TRACE(key);
        // A copy, so the extra property does not reach the pipeline. For stream_index the copy
        // then has the key twice, first with 1 and then with the bad text, and the second still
        // fails the definition.
        proto::PipelineComponentDefinition definition = add_component(pipeline, "cam", 1);
        add_property(definition, key, {value});
        test::Captured_log log;
        EXPECT_THROW(create_component_from_definition(definition), Invalid_pipeline_component_definition);
        const auto messages = log.messages();
        const std::string prefix = "Error setting value of property '" + key + "' of component 'cam': ";
        // The size check asks for a reason after the prefix, not just the fixed text.
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m)
                                { return m.rfind(prefix, 0) == 0 && m.size() > prefix.size(); }),
                  1);
    }
}

TEST_F(Pipeline_component, properties_without_values_keep_their_defaults_with_a_warning)
{
    proto::PipelineComponentDefinition definition;
    definition.set_componenttype(camera_type);
    definition.set_id(1);
    definition.set_name("cam");
    // The key is there with an empty value list, which counts as no value: the default 0 stays and
    // a warning is logged as for a missing key.
    add_property(definition, "stream_index", {});
    // Present, but not both: the plain form.
    definition.set_deviceid("device 4");
    test::Captured_log log;

    const auto component = create_component_from_definition(definition);

    ASSERT_TRUE(component);
    EXPECT_EQ(stream_index(*component), 0);
    // The instance id is not in this list because the definition's name supplies it; the total of
    // 4 below shows that no further warning came.
    for (const std::string id : {"component_start_failure_handling", "user_data", "stream_index", "label"})
        EXPECT_EQ(
            test::count_lines(log, "Warning",
                              "No value found in pipeline for property '" + id + "' of component 'cam'."),
            1);
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("No value found", 0) == 0; }),
              4);
}

TEST_F(Pipeline_component, an_instance_id_property_overrides_the_name_in_the_plain_form)
{
    proto::Pipeline pipeline;
    auto& definition = add_component(pipeline, "cam", 1);
    // The name would give the id cam, but the property wins. The form that passes a map refuses
    // the same pair, as the next test shows.
    add_property(definition, "instance_id", {"renamed"});
    add_property(definition, "label", {"x"});
    const auto component = create_component_from_definition(definition);
    ASSERT_TRUE(component);
    EXPECT_EQ(get_instance_id(component->properties()), "renamed");
}

TEST_F(Pipeline_component, a_discovered_device_is_created_with_its_values)
{
    proto::PipelineComponentDefinition definition;
    definition.set_componenttype(values_type);
    definition.set_id(1);
    definition.set_name("cam");
    definition.set_deviceid("device 4");
    definition.set_discovererid("discoverer");
    // Both texts reach the creator as they are, although Camera's stream_index is a single
    // property.
    add_property(definition, "stream_index", {"3", "4"});

    ASSERT_TRUE(create_component_from_definition(definition));
    ASSERT_TRUE(received_);
    // The name travels in the map under instance_id, as no component exists yet to set it on.
    EXPECT_EQ(received_->at("instance_id").values, std::vector<std::string>{"cam"});
    EXPECT_EQ(received_->at("stream_index").values, (std::vector<std::string>{"3", "4"}));

    // Now the map would get instance_id twice, from the name and from the property, and the
    // collision throws instead of overriding.
    add_property(definition, "instance_id", {"other"});
    EXPECT_THROW(create_component_from_definition(definition), cntr::Map_insertion_failure);
}

// A component with a secret: the mask that a client read from its
// description is no value, in both forms of creation.
TEST_F(Pipeline_component, a_masked_secret_leaves_the_default_in_either_form)
{
    const std::string vault_type = "test::Pipeline_vault";
    const auto info = test::make_component_info(vault_type, "Vault", {}, {}, 0);
    // Static for the same reason as received_: the manager may keep the creator after this test
    // has ended, when an ordinary local would be gone.
    static std::optional<Property_id_to_value_map> vault_values;
    manager_->register_component(
        info,
        [info](const Property_id_to_value_map* values)
        {
            vault_values = values ? std::optional(*values) : std::nullopt;
            auto vault = std::make_shared<Camera>(info);
            // The default "factory" is what must survive; a mask taken for a value would replace
            // it with asterisks.
            vault->add_property("password",
                                std::make_unique<Property>(
                                    "Password", "", Property_value(auth::Secret("factory")),
                                    Property_value_range(), Property_dependencies{},
                                    default_property_attributes(), Property_attributes{}, Property::single));
            return vault;
        });
    proto::PipelineComponentDefinition definition;
    definition.set_componenttype(vault_type);
    definition.set_id(1);
    definition.set_name("vault");
    add_property(definition, "password", {"********"});
    // The same asterisks in an ordinary text property are a real value and are kept, so it matters
    // whether the property is secret and not just what the text looks like.
    add_property(definition, "label", {"********"});

    const auto plain = create_component_from_definition(definition);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::get<auth::Secret>(plain->properties().get_property("password")->get_value()).text(),
              "factory");
    EXPECT_EQ(std::get<std::string>(plain->properties().get_property("label")->get_value()), "********");

    // With both ids set, the same definition now takes the form that passes a map.
    definition.set_deviceid("device 4");
    definition.set_discovererid("discoverer");
    ASSERT_TRUE(create_component_from_definition(definition));
    ASSERT_TRUE(vault_values);
    // The masked password is left out of the map rather than passed as an entry without a value,
    // while the label goes through.
    EXPECT_EQ(vault_values->count("password"), 0u);
    EXPECT_EQ(vault_values->at("label").values, std::vector<std::string>{"********"});
}

TEST_F(Pipeline_component, an_unknown_type_gives_no_component_in_either_form)
{
    proto::PipelineComponentDefinition definition;
    definition.set_componenttype("test::No_such_type");
    definition.set_id(1);
    definition.set_name("cam");
    // An unknown type gives null and does not throw, unlike a property that cannot be set, so
    // callers have to test the result.
    EXPECT_EQ(create_component_from_definition(definition), nullptr);
    definition.set_deviceid("device 4");
    definition.set_discovererid("discoverer");
    EXPECT_EQ(create_component_from_definition(definition), nullptr);
}

TEST_F(Pipeline_component, a_description_lists_the_instance_properties_but_not_its_id)
{
    proto::Pipeline pipeline;
    const auto component = create_component_from_definition(add_component(pipeline, "cam", 1));
    ASSERT_TRUE(component);
    // Added after creation, so it can be listed only if the description is taken from the instance
    // itself.
    component->add_property("added_later", text_property("late"));

    proto::PipelineComponentPlugin description;
    describe_component(*component, description);

    EXPECT_EQ(description.name(), camera_type);
    EXPECT_EQ(description.displayname(), "Camera");
    std::vector<std::string> ids;
    for (const auto& definition : description.supportedproperties())
        ids.push_back(definition.id());
    // The order is base properties, Camera's own, then the late one. Position 2 is therefore
    // stream_index in the check that follows.
    EXPECT_EQ(ids, (std::vector<std::string>{"component_start_failure_handling", "user_data", "stream_index",
                                             "label", "added_later"}));
    // The current value 1 is reported as the default, not the 0 that Camera was constructed with.
    EXPECT_EQ(description.supportedproperties(2).defaultvalue(), "1");
    EXPECT_FALSE(description.isreceiving());
    EXPECT_TRUE(description.issending());
    ASSERT_EQ(description.outputpipes_size(), 1);
    EXPECT_EQ(description.outputpipes(0).id(), "video");
    ASSERT_EQ(description.outputpipes(0).typeset().types_size(), 1);
    EXPECT_EQ(description.outputpipes(0).typeset().types(0).id(), "any");

    // The same message is filled again, this time from the info alone. The five properties written
    // before must be gone, or they would pass for properties of the type.
    describe_component_info(component->get_component_info(), description);
    EXPECT_EQ(description.supportedproperties_size(), 0);
}

TEST_F(Pipeline_component, a_tracker_updates_only_the_first_definition_of_a_name_and_stops_with_its_end)
{
    auto pipeline = std::make_shared<Pipeline_safe>();
    {
        auto access = pipeline->write();
        // Two definitions share a name, and the stream indexes 1 and 2 tell them apart.
        add_component(*access, "cam", 1);
        add_component(*access, "cam", 2);
    }
    auto component =
        create_component_from_definition(pipeline->read()->recordingsettings().pipelinecomponents(0));
    auto tracker = std::make_unique<Pipeline_property_tracker>(pipeline);
    tracker->track_component(component);
    // A component can be tracked once per tracker. The failed second call leaves the first
    // tracking in force, as the change to 5 shows.
    EXPECT_THROW(tracker->track_component(component), cntr::Map_insertion_failure);

    component->properties().get_property("stream_index")->set_value(5);
    EXPECT_EQ(
        pipeline->read()->recordingsettings().pipelinecomponents(0).properties(2).values(0).stringvalue(),
        "5");
    EXPECT_EQ(
        pipeline->read()->recordingsettings().pipelinecomponents(1).properties(2).values(0).stringvalue(),
        "2");

    // Destroying the tracker ends the tracking though the component lives on, so 6 stays out and 5
    // remains.
    tracker.reset();
    component->properties().get_property("stream_index")->set_value(6);
    EXPECT_EQ(stored_text(*pipeline, "cam", "stream_index"), "5");

    // Null is refused at once, by the constructor and by track_component, not at a later property
    // change.
    EXPECT_THROW(Pipeline_property_tracker(nullptr), Invalid_pointer);
    Pipeline_property_tracker other(pipeline);
    EXPECT_THROW(other.track_component(nullptr), Invalid_pointer);
}

} // namespace
} // namespace keldo::cmp::pb::man
