/*
 * Builds properties from plain values and keeps choice properties in step with an RPC manager. A
 * Dynamic_choice_description holds the changing state; under its mutex it is copied into a
 * Choice_property_record, which then builds the actual property. register_with() adds that
 * property to the manager, and update() replaces it after set_items() has changed the state.
 * Failed builds of the record leave a text in errors.
 */
#include "keldo/lyr/prs/control_properties.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/property_value_list.h"
#include "keldo/cmp/property_value_range.h"


namespace keldo::lyr::prs
{

namespace
{
// Kept below this many texts; the list is emptied first when it is full.
constexpr std::size_t failure_text_limit = 11;

Message_text text(const std::string& value)
{
    return Message_text(value, false);
}
} // namespace

std::unique_ptr<cmp::Property> make_directory_property(Message_text display_name, Message_text description,
                                                       std::filesystem::path path)
{
    return std::make_unique<cmp::Property>(std::move(display_name), std::move(description),
                                           cmp::Property_value(cmp::Directory_path{std::move(path)}),
                                           cmp::Property_value_range(), cmp::Property_dependencies(),
                                           cmp::Property_attributes(), cmp::Property_attributes(),
                                           cmp::Property::single);
}

std::unique_ptr<cmp::Property> make_int_property(Message_text display_name, Message_text description,
                                                 std::int32_t value)
{
    return std::make_unique<cmp::Property>(std::move(display_name), std::move(description),
                                           cmp::Property_value(value), cmp::Property_value_range(),
                                           cmp::Property_dependencies(), cmp::Property_attributes(),
                                           cmp::Property_attributes(), cmp::Property::single);
}

std::unique_ptr<cmp::Property> Choice_property_record::create_property() const
{
    // Holds no value or one when the record comes from a Dynamic_choice_description, depending on
    // whether a current value is set.
    std::vector<cmp::Property_value> values(defaults.begin(), defaults.end());
    // Without choices there is no value list to pass, so the String type and an empty range are
    // given explicitly.
    if (choices.empty())
        return std::make_unique<cmp::Property>(text(display_name), text(description), cmp::Property::single,
                                               cmp::property_value_type::String, cmp::Property_value_range(),
                                               cmp::Property_dependencies(), cmp::Property_attributes(),
                                               std::move(values), cmp::Property_attributes());
    // Each choice serves as both value and display text: choices A and B give two valid values
    // shown as A and B. A default that is not among the choices is still passed on, as nothing
    // here compares them.
    cmp::Property_value_list valid_values;
    for (const auto& choice : choices)
        valid_values.add(cmp::Property_value(choice), text(choice), text(std::string()));
    return std::make_unique<cmp::Property>(text(display_name), text(description), cmp::Property::single,
                                           std::move(valid_values), cmp::Property_dependencies(),
                                           cmp::Property_attributes(), std::move(values),
                                           cmp::Property_attributes());
}

std::unique_ptr<Dynamic_choice_description> make_dynamic_choice_description(std::string key,
                                                                            const char* display_name,
                                                                            const char* description)
{
    // Handed out by pointer because the mutex inside makes the description neither copyable nor
    // movable. Null texts become empty ones, since a std::string must not be built from a null
    // pointer.
    auto record = std::make_unique<Dynamic_choice_description>();
    record->key = std::move(key);
    record->display_name = display_name ? display_name : "";
    record->description = description ? description : "";
    return record;
}

void Dynamic_choice_description::set_items(std::optional<std::string> current, const std::vector<std::string>& items)
{
    // One lock covers both assignments, so a rebuild cannot pair a new current value with old
    // choices. The manager keeps the earlier property until update() is called.
    const std::lock_guard<std::mutex> lock(mutex);
    current_value = std::move(current);
    choices = items;
}

std::optional<Choice_property_record> Dynamic_choice_description::create_property()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return create_record_locked();
}

// The caller must already hold the mutex; it is not recursive, so locking it here again would
// break register_with() and update(). The result is a copy, usable after the lock is released.
std::optional<Choice_property_record> Dynamic_choice_description::create_record_locked()
{
    try
    {
        Choice_property_record record{key, display_name, description, {}, choices};
        if (current_value)
            record.defaults.push_back(*current_value);
        return record;
    }
    catch (const std::exception& e)
    {
        record_failure("create_property() failed for property id: " + key, e);
        return std::nullopt;
    }
}

void Dynamic_choice_description::record_failure(const std::string& failure, const std::exception& e)
{
    // A call that finds 11 texts drops them all at once and leaves only its own.
    if (errors.size() >= failure_text_limit)
        errors.clear();
    errors.push_back(failure + " \n" + e.what());
}

void Dynamic_choice_description::register_with(cmp::msg::Rpc_manager& manager)
{
    // Held until the property is added, so the state cannot change in between. Unlike in update(),
    // an exception from building or adding the property reaches the caller.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto record = create_record_locked();
    if (!record)
        return;
    if (auto property = record->create_property())
        manager.add_property(record->id, std::move(property));
}

bool Dynamic_choice_description::update(cmp::msg::Rpc_manager& manager)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto record = create_record_locked();
    if (!record)
    {
        // Follows the text that create_record_locked() has already stored, so one failed build
        // leaves two.
        errors.push_back("Error could not create property for id: " + key);
        return false;
    }
    try
    {
        // Runs with the mutex held, so concurrent updates reach the manager one after another.
        // set_property() must not lead back into this object's locking methods on the same thread.
        manager.set_property(record->id, record->create_property());
        return true;
    }
    catch (const std::exception& e)
    {
        record_failure("update_collection() failed for property id: " + key, e);
        return false;
    }
}

} // namespace keldo::lyr::prs
