// The shape of the control-message schema files as the generated pool sees
// them: packages, imports, options, declaration orders and irregular numbers.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

namespace gp = google::protobuf;

// Joined with a bare name and ".proto", this gives the name under which the descriptor pool knows
// a file: "RPC" becomes "keldo/pb/controlmessages/v1/RPC.proto". Imports carry the same prefix, so
// one constant serves the lookup and the expected imports.
const std::string dir = "keldo/pb/controlmessages/v1/";
// The table below builds its package names from this string during start-up. Namespace-scope
// objects of one source file are initialised in the order of their definitions, so this has to
// stay above schema_files.
const std::string v1 = "keldo.pb.controlmessages.v1";

// Expectations for one schema file. Name and imports are bare; the test adds folder and extension
// before it compares them.
struct Schema_file
{
    const char* name;
    std::string package;
    // Compared as a whole vector, so the order of the import statements counts as well as their
    // number.
    std::vector<std::string> imports;
    // An empty list switches the order check off. It does not say that the file has no messages:
    // the ControlMessages row leaves it empty, although that file declares MessageBase.
    std::vector<std::string> messages; // top-level, in declaration order
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Schema_file. A failing case then shows the file's name instead of a dump of the object's bytes.
void PrintTo(const Schema_file& f, std::ostream* out)
{
    *out << f.name;
}

// The order of the rows has no effect, but a name must be unique and made of letters, digits or
// underscores, because it becomes part of a test name.
const Schema_file schema_files[] = {
    {"ControlMessages",
     v1,
     {"GrabberPlugin", "Pipeline", "PipelineComponentPlugin", "OutputCatalog", "Events", "FileSystem",
      "Service", "DataContent", "SystemCatalog", "RPC"},
     {}},
    {"Events",
     v1 + ".events",
     {"Discovery", "DataContent", "PipelineComponentPlugin", "Pipeline"},
     {"EventBase", "NewPipelineStateEventMessage", "ShuttingDownEventMessage", "DiscoveredDeviceEventMessage",
      "LogMessageEventMessage", "DiscoveredSystemEventMessage", "ConnectionStateEventMessage",
      "DataContentUpdateEventMessage", "ComponentPropertiesLoadedEventMessage",
      "PropertyChangedEventMessage"}},
    {"Discovery",
     v1 + ".discovery",
     {"Pipeline", "PipelineComponentPlugin", "Service"},
     {"DiscoveredDeviceMessage", "DiscoveredSystemMessage"}},
    {"Service", v1, {}, {"Service"}},
    {"SystemCatalog",
     v1,
     {},
     {"SystemCatalog", "NetworkInterface", "NetworkAddress", "ModuleVersion", "Version"}},
    {"DataContent", v1, {}, {"DataContent"}},
    {"Pipeline",
     v1,
     {"PropertyValuesAttribute"},
     {"Pipeline", "RecordingSettings", "PipelineComponentConnection", "PipelinePipeDefinition",
      "PipelineComponentDefinition", "GrabberDefinition", "PropertyBlobValue", "PropertyValue", "Property",
      "LayoutInformation", "ConnectionLayoutInformation", "Point", "Size"}},
    {"OutputCatalog",
     v1,
     {},
     {"OutputCatalog", "OutputCatalogEntry", "OutputCatalogEntryGrabber", "OutputCatalogEntryOption"}},
    {"FileSystem", v1, {}, {"FileSystemEntry"}},
    {"PipelineComponentPlugin",
     v1,
     {"PropertyValuesAttribute"},
     {"PipelineComponentPropertyAttribute", "PipelineComponentPropertyDefinition", "PipelineComponentPlugin",
      "ComponentKeyword", "ComponentMessageType", "ComponentMessageTypeSet", "ComponentPipe"}},
    {"GrabberPlugin",
     v1,
     {"Properties"},
     {"GrabberPropertyDefinition", "GrabberStreamIndexConfigurationMessage", "GrabberPlugin"}},
    {"Properties", v1, {}, {"NumericRange"}},
    {"PropertyValuesAttribute", v1, {}, {"PropertyValuesAttribute"}},
    {"RPC",
     v1,
     {"Pipeline", "PipelineComponentPlugin"},
     {"RPCRequest", "RPCResponse", "RPCMethodDescription"}},
};

class Schema_files : public testing::TestWithParam<Schema_file>
{
};

TEST_P(Schema_files, have_their_package_imports_option_and_message_order)
{
    const auto& expected = GetParam();
    // The generated pool holds the schemas linked into this program. An unknown name gives null,
    // and the ASSERT ends the case before the pointer is used.
    const auto* file = gp::DescriptorPool::generated_pool()->FindFileByName(dir + expected.name + ".proto");
    ASSERT_NE(file, nullptr);
    gp::FileDescriptorProto proto;
    file->CopyTo(&proto);

    EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->package(), expected.package);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i)
        imports.push_back(file->dependency(i)->name());
    std::vector<std::string> wanted;
    for (const auto& name : expected.imports)
        wanted.push_back(dir + name + ".proto");
    EXPECT_EQ(imports, wanted);

    // Exactly one option, optimize_for = SPEED; no services, oneofs or packed lists.
    gp::FileOptions only_speed;
    only_speed.set_optimize_for(gp::FileOptions::SPEED);
    // SPEED is also the default of optimize_for, so reading the value could not tell a written
    // option from an omitted one. The bytes can: proto2 writes a field that was set explicitly,
    // even to its default. A file without the option gives an empty string, and one with a further
    // option gives a longer one.
    EXPECT_EQ(proto.options().SerializeAsString(), only_speed.SerializeAsString());
    EXPECT_EQ(file->service_count(), 0);
    std::vector<const gp::Descriptor*> all;
    for (int i = 0; i < file->message_type_count(); ++i)
        all.push_back(file->message_type(i));
    // The vector is a work list that grows while it is walked, so nested messages are reached at
    // any depth. One top-level message with two nested ones takes the size from 1 to 3. The index
    // and the size read anew on each pass matter: push_back may reallocate, which would invalidate
    // the iterators of a range-based loop.
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ(all[i]->oneof_decl_count(), 0) << all[i]->full_name();
        // Singular fields report false here too, so they need no filter.
        for (int f = 0; f < all[i]->field_count(); ++f)
            EXPECT_FALSE(all[i]->field(f)->is_packed()) << all[i]->field(f)->full_name();
        for (int n = 0; n < all[i]->nested_type_count(); ++n)
            all.push_back(all[i]->nested_type(n));
    }

    if (!expected.messages.empty())
    {
        std::vector<std::string> messages;
        for (int i = 0; i < file->message_type_count(); ++i)
            messages.push_back(file->message_type(i)->name());
        EXPECT_EQ(messages, expected.messages);
    }
}

INSTANTIATE_TEST_SUITE_P(Control_messages, Schema_files, testing::ValuesIn(schema_files),
                         [](const testing::TestParamInfo<Schema_file>& info) { return info.param.name; });

TEST(Schema_layout, envelope_file_ends_with_the_statistics_and_the_type_enumeration)
{
    // Reaching the file through a generated class avoids a lookup by name. Only the first and last
    // message are pinned, which leaves room to add messages between them.
    const auto* file = keldo::pb::controlmessages::v1::MessageBase::descriptor()->file();
    EXPECT_EQ(file->message_type(0)->name(), "MessageBase");
    EXPECT_EQ(file->message_type(file->message_type_count() - 1)->name(), "ConnectionStatistics");
    ASSERT_EQ(file->enum_type_count(), 1);
    EXPECT_EQ(file->enum_type(0)->name(), "MessageType");
    // This counts extensions at file scope. Those declared inside a message belong to that
    // message's descriptor and do not show up here.
    EXPECT_EQ(file->extension_count(), 0) << "every body extension is declared in its body message";
}

TEST(Schema_layout, headers_reserve_their_extension_ranges)
{
    // The largest field number protobuf allows, 2^29 - 1 = 536870911, which is what "to max" in an
    // extension range stands for.
    const auto max = gp::FieldDescriptor::kMaxNumber;
    // Full message name and first extension number. Numbers below the start stay free for the
    // header's own fields, since a field may not lie within an extension range.
    const std::vector<std::pair<std::string, int>> ranges = {
        {v1 + ".RequestBase", 50}, {v1 + ".ResponseBase", 50}, {v1 + ".events.EventBase", 100}};
    for (const auto& [name, start] : ranges)
    {
        const auto* message = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
        ASSERT_NE(message, nullptr) << name;
        ASSERT_EQ(message->extension_range_count(), 1) << name;
        EXPECT_EQ(message->extension_range(0)->start, start) << name;
        // Descriptor ranges are half open, so a range that includes the largest number ends one
        // past it, at 536870912.
        EXPECT_EQ(message->extension_range(0)->end, max + 1) << name;
    }
}

// Fields whose declaration order differs from their numbers, as (name, number)
// in declaration order.
TEST(Schema_layout, fields_are_declared_and_numbered_as_given)
{
    struct Fields
    {
        std::string message;
        std::vector<std::pair<std::string, int>> fields;
    };
    // The position in a list is the declaration order, the second value the field number. Binary
    // output follows the numbers, while reflection by index follows the declaration. In
    // RecordingSettings, NameSuffix is therefore at index 1 but carries number 6.
    const Fields tables[] = {
        {v1 + ".RecordingSettings",
         {{"Name", 1},
          {"NameSuffix", 6},
          {"PipelineInputPipes", 7},
          {"PipelineComponents", 2},
          {"PipelineOutputPipes", 8},
          {"PipelineComponentConnections", 3},
          {"MaximumPipelineTotalSize", 4},
          {"MaximumPipelineSingleFileSize", 5}}},
        {v1 + ".ConnectionStatistics",
         {{"SourceComponentName", 1},
          {"SinkComponentName", 2},
          {"SourceComponentId", 3},
          {"SinkComponentId", 4},
          {"SourcePipeName", 7},
          {"SinkPipeName", 8},
          {"PacketsPerSecond", 5},
          {"BytesPerSecond", 6},
          // Ours: the messages of the connection that were lost.
          {"DroppedMessages", 9}}},
        {v1 + ".GetComponentPropertyValuesResponseMessage", {{"Properties", 1}, {"ComponentName", 2}}},
        {v1 + ".RPCMethodDescription",
         {{"Name", 1}, {"DisplayName", 3}, {"Description", 2}, {"InputPropertyKeys", 4}}},
        {v1 + ".SystemCatalog",
         {{"name", 10},
          {"system_name", 14},
          {"NetworkInterfaces", 11},
          {"sdk_version", 12},
          {"hardware_id", 13}}},
        {v1 + ".discovery.DiscoveredDeviceMessage",
         {{"GrabberType", 1},
          {"GrabberName", 2},
          {"DeviceId", 5},
          {"DiscovererId", 6},
          {"DisplayInfo", 7},
          {"Properties", 3},
          {"PropertyDefinitions", 4}}},
        {v1 + ".PipelineComponentPlugin",
         {{"Name", 1},
          {"DisplayName", 2},
          {"SupportedProperties", 3},
          {"IsReceiving", 4},
          {"IsSending", 5},
          {"Image", 6},
          {"Description", 7},
          {"InputPipes", 11},
          {"OutputPipes", 12},
          {"Keywords", 14}}},
    };
    for (const auto& table : tables)
    {
        const auto* message = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(table.message);
        ASSERT_NE(message, nullptr) << table.message;
        // field(i) counts in declaration order, so the pairs come out in the order of the table.
        // Comparing whole vectors also catches a field that was added or removed, not just one
        // that moved.
        std::vector<std::pair<std::string, int>> declared;
        for (int i = 0; i < message->field_count(); ++i)
            declared.emplace_back(message->field(i)->name(), message->field(i)->number());
        EXPECT_EQ(declared, table.fields) << table.message;
    }
}

// Enumerations whose declaration order or numbering is irregular, as
// (name, number) in declaration order; the first is the default.
TEST(Schema_layout, enumerations_are_declared_and_numbered_as_given)
{
    struct Values
    {
        std::string enumeration;
        std::vector<std::pair<std::string, int>> values;
    };
    // An absent proto2 enum field reads as the first declared value, whatever its number:
    // DataContentType defaults to CONFIGURATION, which is 1. Gaps count too, such as the missing 4
    // there and the missing 2 in SystemType. The two state enumerations have equal values but are
    // separate types, each scoped to its own message.
    const Values tables[] = {
        {v1 + ".GetRunningStateResponseMessage.RunningState",
         {{"RUNNINGSTATE_NO_PIPELINE", 0},
          {"RUNNINGSTATE_INITIALIZED", 2},
          {"RUNNINGSTATE_RUNNING", 1},
          {"RUNNINGSTATE_STOPPED", 3}}},
        {v1 + ".events.NewPipelineStateEventMessage.PipelineState",
         {{"RUNNINGSTATE_NO_PIPELINE", 0},
          {"RUNNINGSTATE_INITIALIZED", 2},
          {"RUNNINGSTATE_RUNNING", 1},
          {"RUNNINGSTATE_STOPPED", 3}}},
        {v1 + ".DataContentType",
         {{"CONFIGURATION", 1}, {"PROJECTION_SETUP", 2}, {"PGR_CONFIG", 3}, {"USER_DATA", 5}}},
        {v1 + ".discovery.DiscoveredSystemMessage.SystemType",
         {{"SystemV1", 0}, {"SystemV2", 1}, {"NetClient", 3}}},
        {v1 + ".ToggleDayNightRequestMessage.DayNightState",
         {{"Day", 1}, {"Night", 2}, {"Toggle", 3}, {"Auto", 4}}},
        {v1 + ".FileSystemEntry.FileSystemEntryType", {{"DISK", 1}, {"DIRECTORY", 2}, {"FILE", 3}}},
        {v1 + ".PropertyAvailability", {{"Unavailable", 0}, {"DesignTime", 1}, {"RunTime", 2}, {"Both", 3}}},
    };
    for (const auto& table : tables)
    {
        const auto* enumeration = gp::DescriptorPool::generated_pool()->FindEnumTypeByName(table.enumeration);
        ASSERT_NE(enumeration, nullptr) << table.enumeration;
        std::vector<std::pair<std::string, int>> declared;
        for (int i = 0; i < enumeration->value_count(); ++i)
            declared.emplace_back(enumeration->value(i)->name(), enumeration->value(i)->number());
        EXPECT_EQ(declared, table.values) << table.enumeration;
    }
    // Adjacent string literals are joined before the addition, so this looks up one name: package,
    // enclosing message, enumeration.
    const auto* value_type =
        gp::DescriptorPool::generated_pool()->FindEnumTypeByName(v1 + ".PipelineComponentPropertyDefinition."
                                                                      "PipelineComponentPropertyValueType");
    ASSERT_NE(value_type, nullptr);
    // The spelling is compared letter by letter. Number 9 is COMMNAD here and COMMAND in the
    // grabber's enumeration below. The wire carries the number, while text form and generated
    // constants use the name, so a changed spelling breaks those users without altering any bytes.
    EXPECT_EQ(value_type->FindValueByNumber(9)->name(), "COMMNAD");
    EXPECT_EQ(value_type->value_count(), 15);
    const auto* grabber_type = gp::DescriptorPool::generated_pool()->FindEnumTypeByName(
        v1 + ".GrabberPropertyDefinition.GrabberPropertyValueType");
    ASSERT_NE(grabber_type, nullptr);
    EXPECT_EQ(grabber_type->FindValueByNumber(9)->name(), "COMMAND");
    EXPECT_EQ(grabber_type->value_count(), 13);
    const auto* protocol = gp::DescriptorPool::generated_pool()->FindEnumTypeByName(v1 + ".Service.Protocol");
    ASSERT_NE(protocol, nullptr);
    // value(0) is the first declared value, hence the default of an absent field, and not
    // necessarily the one numbered 0.
    EXPECT_EQ(protocol->value(0)->name(), "UNKNWON");
    EXPECT_EQ(protocol->FindValueByName("P_SERIAL")->number(), 11);
}

} // namespace
