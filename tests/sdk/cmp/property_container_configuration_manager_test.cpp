/*
 * Drives the configuration manager with a test configurator that hands out stream indices, so that
 * the order and the effect of its calls can be seen. Claiming records the indices in use,
 * configuring fills the open ones, reclaiming swaps one index for another and releasing gives them
 * back. Property_container_claim ties claim and release to the life of an object, and
 * Rpc_property_reclaimer turns a refusal into an error in an RPC response. The last tests build
 * the manager from extensions. Where log lines matter, the log is captured before the call under
 * test.
 */
#include "keldo/cmp/property_container_configuration_manager.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/xtn/cap/cmp/extension_with_property_container_configurator_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension.h"
#include "keldo/xtn/man/extension_components.h"

#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace keldo::cmp
{
namespace
{

using Journal = std::vector<std::string>;

const std::string stream_index_kind = "stream_index";

// The configuration type set here is the mark that is_stream_index looks for. The automatic flag
// adds only the support key; whether an index still has to be found is told by the value, with -1
// standing for none.
std::shared_ptr<Property> stream_index_property(std::int32_t index, bool automatic)
{
    Property_attributes attributes = default_property_attributes();
    set_attribute(attributes, configuration_type_attribute_key(), stream_index_kind);
    // operator[] creates the key with an empty list, which is enough because configure only asks
    // whether the key exists.
    if (automatic)
        attributes[automatic_support_attribute_key()];
    return std::make_shared<Property>("Stream index", "", Property_value(index), Property_value_range(),
                                      Property_dependencies{}, attributes, Property_attributes{},
                                      Property::single);
}

// The whole list must match, so a property that names a second kind beside stream_index does not
// count. A missing key gives false before the iterator is dereferenced.
bool is_stream_index(const Property& property)
{
    const auto found = property.attributes().find(configuration_type_attribute_key());
    return found != property.attributes().end() &&
           found->second == std::vector<std::string>{stream_index_kind};
}

// Hands out stream indices: claims the ones the containers already name, gives
// automatic properties without an index (-1) the lowest free one, and writes
// every call into the journal.
class Stream_index_configurator : public Property_container_configurator
{
  public:
    // Keeps a reference to the journal, which must therefore outlive the configurator; the tests
    // declare it first. Several configurators may share one journal, as each line ends with the
    // name of its writer.
    Stream_index_configurator(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal)
    {
    }

    std::string name() const override { return name_; }

    void configure(Configuration_type type, const Property_container_entry& entry,
                   Property_container& container) override
    {
        // Written before the failure check, so a call that throws still leaves its line, such as
        // "Claim(cam1) failing".
        journal_.push_back(configuration_type_info().storage_text(type) + "(" + entry.identity.instance_id() +
                           ") " + name_);
        // Throws for one chosen step on one chosen instance, before any index is touched. The
        // other steps of the same configurator work as usual.
        if (fail_on && *fail_on == type && fail_instance == entry.identity.instance_id())
            throw std::runtime_error("index table is locked");
        for (const auto& id : container.get_property_ids())
        {
            auto property = container.get_property(id);
            if (!is_stream_index(*property))
                continue;
            const auto index = std::get<std::int32_t>(property->get_value());
            // A negative index means none and is not claimed. Release needs no such check, since
            // erasing a number that is not in the set does nothing.
            if (type == Configuration_type::Claim && index >= 0)
                claimed.insert(index);
            else if (type == Configuration_type::Release)
                claimed.erase(index);
            else if (type == Configuration_type::Configure && index < 0 &&
                     property->attributes().count(automatic_support_attribute_key()))
            {
                // Counts up to the lowest number not claimed: with {0} claimed, 0 is passed over
                // and 1 is taken. The number is claimed at once, so that the next open property,
                // in this container or a later one, gets a different one.
                std::int32_t free = 0;
                while (claimed.count(free))
                    ++free;
                claimed.insert(free);
                property->set_value(free);
            }
        }
    }

    // The requested properties only carry the wanted values; what changes is the property of the
    // same id found through access. An index already in the claimed set is refused, and that
    // includes the one the property itself holds.
    bool reclaim(const Requested_properties& properties, const Property_container_entry&,
                 Property_access& access) override
    {
        // Stands before the loop, so a throwing reclaim leaves values and claims as they were.
        if (throw_on_reclaim)
            throw std::runtime_error("table gone");
        for (const auto& [id, requested] : properties)
        {
            const auto index = std::get<std::int32_t>(requested->get_value());
            // Checked before this property is touched, so a refused index changes neither its
            // value nor the claimed set.
            if (claimed.count(index))
                return false;
            auto property = access.get_property(id);
            // The old index is given up as the new one is taken. Moving from 0 to 2 with {0, 1}
            // claimed leaves {1, 2}, and 0 can be handed out again.
            claimed.erase(std::get<std::int32_t>(property->get_value()));
            claimed.insert(index);
            property->set_value(index);
        }
        return true;
    }

    // Shared by all containers this configurator is called for; that is what keeps an index from
    // being given to two of them.
    std::set<std::int32_t> claimed;
    // Works together with fail_instance: while this is empty nothing throws in configure, whatever
    // instance is named.
    std::optional<Configuration_type> fail_on;
    std::string fail_instance;
    bool throw_on_reclaim = false;

  private:
    std::string name_;
    Journal& journal_;
};

// One container with a single stream_index property and the identity that goes with it. entry()
// hands out a pointer to the properties member, so a Container must stay in place and outlive
// every claim or reclaimer that was given its entry.
struct Container
{
    Container(std::string instance_id, std::int32_t index, bool automatic) : identity(instance_id, "Camera")
    {
        properties.add_property("stream_index", stream_index_property(index, automatic));
    }

    Property_container_entry entry() { return {identity, &properties}; }
    std::int32_t index() const
    {
        return std::get<std::int32_t>(properties.get_property("stream_index")->get_value());
    }

    Property_container_identity identity;
    Simple_property_container properties;
};

// Builds a guarded manager and registers the configurators in the given order. The list is taken
// by value so that its pointers can be moved on, while a test that wants to look at claimed or set
// a failure keeps its own shared pointer.
std::shared_ptr<Property_container_configuration_manager_safe>
guarded(std::vector<std::shared_ptr<Property_container_configurator>> configurators)
{
    auto manager = std::make_shared<Property_container_configuration_manager_safe>();
    for (auto& configurator : configurators)
        manager->write()->add_configurator(std::move(configurator));
    return manager;
}

TEST(Property_container_claim, claims_every_entry_before_configuring_any_and_releases_at_the_end)
{
    Journal journal;
    auto configurator = std::make_shared<Stream_index_configurator>("indices", journal);
    auto manager = guarded({configurator});
    // The second container already names index 0; the first must not get it.
    Container automatic("cam1", -1, true);
    Container fixed("cam2", 0, false);
    {
        // Claim runs for both entries before Configure runs for either. cam1 holds -1 and claims
        // nothing, cam2 claims 0, and so cam1 is given 1. Handling one container completely before
        // the next would give cam1 the 0 that cam2 already names.
        Property_container_claim claim(manager, {automatic.entry(), fixed.entry()});
        EXPECT_EQ(journal, (Journal{"Claim(cam1) indices", "Claim(cam2) indices", "Configure(cam1) indices",
                                    "Configure(cam2) indices"}));
        EXPECT_EQ(automatic.index(), 1);
        EXPECT_EQ(configurator->claimed, (std::set<std::int32_t>{0, 1}));
        // Emptied so that the comparison after the block sees only what the end of the claim adds.
        journal.clear();
    }
    // The claim ended with the block above, and its destructor released both containers in the
    // order of the entries.
    EXPECT_EQ(journal, (Journal{"Release(cam1) indices", "Release(cam2) indices"}));
    EXPECT_TRUE(configurator->claimed.empty());
}

TEST(Property_container_claim, a_failing_configurator_is_logged_and_the_others_still_run)
{
    Journal journal;
    auto failing = std::make_shared<Stream_index_configurator>("failing", journal);
    failing->fail_on = Configuration_type::Claim;
    failing->fail_instance = "cam1";
    auto other = std::make_shared<Stream_index_configurator>("other", journal);
    Container cam1("cam1", 3, false);
    test::Captured_log log;

    // Declared last and so destroyed first: the release at its end still needs the container and
    // the journal.
    Property_container_claim claim(guarded({failing, other}), {cam1.entry()});

    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Claim(cam1) other"), 1);
    // The failure in the claim step does not shut the configurator out of the next step; it is
    // called again to configure the same container.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Configure(cam1) failing"), 1);
    EXPECT_EQ(other->claimed, std::set<std::int32_t>{3});
    // The line names the step, the container's label, the configurator and the text of the
    // exception, so a failure can be traced without the journal.
    EXPECT_EQ(test::count_lines(log, "Error",
                                "Property container configuration manager: Claim: Property container 'cam1' "
                                "(Camera): Error applying configurator 'failing': index table is locked"),
              1);
}

TEST(Property_container_claim, a_null_manager_is_refused)
{
    EXPECT_THROW(Property_container_claim(nullptr, {}), Invalid_pointer);
}

TEST(Property_container_configuration_manager, reclaim_asks_the_named_configurator)
{
    Journal journal;
    auto configurator = std::make_shared<Stream_index_configurator>("indices", journal);
    Property_container_configuration_manager manager;
    manager.add_configurator(configurator);
    Container cam1("cam1", 0, false);
    Container cam2("cam2", 1, false);
    // Puts 0 and 1 into the claimed set, the starting point for the two requests below.
    manager.claim_and_configure({cam1.entry(), cam2.entry()});
    test::Captured_log log;

    // Index 1 belongs to cam2; index 2 is free.
    EXPECT_FALSE(manager.reclaim("indices", {{"stream_index", stream_index_property(1, false)}}, cam1.entry(),
                                 cam1.properties));
    EXPECT_EQ(cam1.index(), 0);
    EXPECT_TRUE(manager.reclaim("indices", {{"stream_index", stream_index_property(2, false)}}, cam1.entry(),
                                cam1.properties));
    EXPECT_EQ(cam1.index(), 2);
    EXPECT_EQ(configurator->claimed, (std::set<std::int32_t>{1, 2}));
    // A refusal is an ordinary answer, given by the return value alone. Only an unknown or
    // throwing configurator writes to the log, as the next test shows.
    EXPECT_TRUE(log.messages().empty());
}

TEST(Property_container_configuration_manager,
     reclaim_fails_with_a_log_line_for_unknown_or_throwing_configurators)
{
    Journal journal;
    auto configurator = std::make_shared<Stream_index_configurator>("indices", journal);
    configurator->throw_on_reclaim = true;
    Property_container_configuration_manager manager;
    manager.add_configurator(configurator);
    Container cam1("cam1", 0, false);
    const Requested_properties requested{{"stream_index", stream_index_property(4, false)}};
    test::Captured_log log;

    // No configurator is registered as "urls", while "indices" exists but throws. Both end in the
    // same false as a refusal, so the caller sees no exception and only the log tells the cases
    // apart.
    EXPECT_FALSE(manager.reclaim("urls", requested, cam1.entry(), cam1.properties));
    EXPECT_FALSE(manager.reclaim("indices", requested, cam1.entry(), cam1.properties));

    const std::string prefix =
        "Property container configuration manager: Property container 'cam1' (Camera): ";
    EXPECT_EQ(
        test::count_lines(log, "Error",
                          prefix + "Error reclaiming with configurator 'urls': Configurator not found."),
        1);
    EXPECT_EQ(
        test::count_lines(log, "Error", prefix + "Error reclaiming with configurator 'indices': table gone"),
        1);
    EXPECT_EQ(cam1.index(), 0);
}

TEST(Property_container_configuration_manager, a_manager_without_configurators_does_nothing)
{
    Property_container_configuration_manager manager;
    Container cam1("cam1", -1, true);
    // The property supports automatic configuration and has no index, yet it stays at -1: the
    // manager itself fills in nothing, that is the work of its configurators.
    manager.claim_and_configure({cam1.entry()});
    manager.release({cam1.entry()});
    EXPECT_EQ(cam1.index(), -1);
    EXPECT_THROW(manager.add_configurator(nullptr), Invalid_pointer);
}

TEST(Rpc_property_reclaimer, reports_a_refusal_naming_every_requested_property)
{
    Journal journal;
    auto manager = guarded({std::make_shared<Stream_index_configurator>("indices", journal)});
    Container cam1("cam1", 0, false);
    Container cam2("cam2", 1, false);
    // Claims directly and not through a Property_container_claim, so 0 and 1 stay claimed until
    // the end of the test.
    manager->write()->claim_and_configure({cam1.entry(), cam2.entry()});
    Rpc_property_reclaimer reclaimer(manager, cam1.entry());
    keldo::pb::controlmessages::v1::RPCRequest request;
    request.set_method("set");
    keldo::pb::controlmessages::v1::RPCResponse response;
    // Supplies the parts of the error text checked below: the method name "set" comes from the
    // request and "Camera 'cam1'" opens the message. Errors are added to the response passed by
    // pointer, which must outlive the calls that use it.
    const msg::Rpc_call call(request, &response, "Camera 'cam1'");

    // Index 5 is free, so cam1 moves from 0 to 5 and the response stays without errors.
    EXPECT_TRUE(reclaimer.reclaim_for_rpc("indices", {{"stream_index", stream_index_property(5, false)}},
                                          cam1.properties, call));
    EXPECT_EQ(response.errors_size(), 0);
    // Index 1 belongs to cam2, which is enough for a refusal. The single error still lists both
    // requested ids, not just the one in conflict.
    EXPECT_FALSE(reclaimer.reclaim_for_rpc(
        "indices",
        {{"stream_index", stream_index_property(1, false)}, {"url", stream_index_property(2, false)}},
        cam1.properties, call));
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_EQ(response.errors(0),
              "Camera 'cam1': Error in RPC method 'set': Unable to set or configure properties "
              "with ID's: stream_index, url.");
    // Still the index from the first, granted request.
    EXPECT_EQ(cam1.index(), 5);
    EXPECT_THROW(Rpc_property_reclaimer(nullptr, cam1.entry()), Invalid_pointer);
}

// An in-process extension with the factory capability; what its factory
// returns is up to the test.
class Configurator_extension : public xtn::Extension,
                               public xtn::cap::cmp::Extension_with_property_container_configurator_factory,
                               public xtn::cap::cmp::Property_container_configurator_factory
{
  public:
    Configurator_extension(std::string name,
                           std::vector<std::shared_ptr<Property_container_configurator>> made,
                           bool has_factory = true)
        : name_(std::move(name)), made_(std::move(made)), has_factory_(has_factory)
    {
        // Listed even when has_factory is false, so that a test can have an extension that
        // announces the capability and then returns a null factory.
        add_capability(xtn::cap::names::property_container_configurator_factory());
    }
    void set_singletons(const xtn::Extension_singletons&) override {}
    std::string name() const override { return name_; }
    void set_settings(const boost::property_tree::ptree&) override {}

    std::shared_ptr<Property_container_configurator_factory>
    property_container_configurator_factory() override
    {
        if (!has_factory_)
            return nullptr;
        // The extension is its own factory. The deleter does nothing because the object already
        // belongs to the shared pointer in the extension list; a normal deleter would destroy it a
        // second time. The returned pointer does not keep the extension alive.
        return std::shared_ptr<Property_container_configurator_factory>(this, [](auto*) {});
    }
    // Returns a copy of the list, so each call yields the same configurator objects.
    std::vector<std::shared_ptr<Property_container_configurator>> create_configurators() override
    {
        return made_;
    }

  private:
    std::string name_;
    std::vector<std::shared_ptr<Property_container_configurator>> made_;
    bool has_factory_;
};

// Lists the capability without being of its interface.
class Pretending_extension : public xtn::Extension
{
  public:
    Pretending_extension() { add_capability(xtn::cap::names::property_container_configurator_factory()); }
    void set_singletons(const xtn::Extension_singletons&) override {}
    std::string name() const override { return "test::Pretending_extension"; }
    void set_settings(const boost::property_tree::ptree&) override {}
};

TEST(Property_container_configuration_manager, is_built_from_the_extensions_factories)
{
    Journal journal;
    // Three unusable cases are mixed with good ones: an extension without the interface, a null
    // factory and a null configurator. The null stands between two valid configurators, so finding
    // "urls" afterwards proves that the rest of the list is still read.
    const std::vector<std::shared_ptr<xtn::Extension>> extensions = {
        std::make_shared<Pretending_extension>(),
        std::make_shared<Configurator_extension>(
            "test::Without_factory", std::vector<std::shared_ptr<Property_container_configurator>>{}, false),
        std::make_shared<Configurator_extension>(
            "test::Resources",
            std::vector<std::shared_ptr<Property_container_configurator>>{
                std::make_shared<Stream_index_configurator>("indices", journal), nullptr,
                std::make_shared<Stream_index_configurator>("urls", journal)}),
    };
    test::Captured_log log;

    const auto manager = xtn::man::make_property_container_configuration_manager(extensions);

    const auto& configurators = manager->read()->configurators();
    EXPECT_EQ(configurators.size(), 2u);
    EXPECT_EQ(configurators.count("indices"), 1u);
    EXPECT_EQ(configurators.count("urls"), 1u);
    const std::string prefix = "Property container configurator manager: ";
    EXPECT_EQ(test::count_lines(log, "Error",
                                prefix +
                                    "Unable to get capability 'property_container_configurator_factory' from "
                                    "extension 'test::Pretending_extension'."),
              1);
    EXPECT_EQ(test::count_lines(log, "Error",
                                prefix + "Unable to get valid property container configurator factory from "
                                         "extension 'test::Without_factory'."),
              1);
    EXPECT_EQ(test::count_lines(log, "Error", prefix + "Invalid property container configurator."), 1);
}

TEST(Property_container_configuration_manager, two_configurators_of_one_name_are_refused)
{
    Journal journal;
    const std::vector<std::shared_ptr<xtn::Extension>> extensions = {std::make_shared<Configurator_extension>(
        "test::Twice", std::vector<std::shared_ptr<Property_container_configurator>>{
                           std::make_shared<Stream_index_configurator>("indices", journal),
                           std::make_shared<Stream_index_configurator>("indices", journal)})};
    // The two are separate objects and clash only by name. Unlike the cases above, which are
    // logged and passed over, this one leaves the builder as an exception, and no manager is
    // returned.
    EXPECT_THROW(xtn::man::make_property_container_configuration_manager(extensions),
                 cntr::Map_insertion_failure);
}

} // namespace
} // namespace keldo::cmp
