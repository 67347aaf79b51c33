#include "keldo/tsf/transformer.h"
#include "keldo/tsf/transformer_extension.h"
#include "keldo/tsf/transformer_factory.h"

#include "keldo/log/logger.h"

namespace keldo::tsf
{

Sink::~Sink() = default;
Source::~Source() = default;
Transformer::~Transformer() = default;
Transformer_factory::~Transformer_factory() = default;

bool prepare_configuration(const std::function<bool()>& prepare)
{
    try
    {
        return prepare();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        return false;
    }
}

void add_transformer_entry(Transformer_entries& entries, Transformer_entry entry)
{
    const std::string name = entry.name;
    entries.push_back(std::move(entry));
    KELDO_LOG(Debug, format("Transformer entry %s has been added", name));
}

int transformer_priority(const boost::property_tree::ptree& settings)
{
    // The tree's own translation: leading and trailing blanks pass, any
    // other character makes the text no number.
    return settings.get_optional<int>("priority").value_or(999);
}

void register_transformer(Transformer_entries& entries, Transformer_factory& factory,
                          const boost::property_tree::ptree& settings, const std::string& name)
{
    const int priority = transformer_priority(settings);
    auto outputs = factory.output_descriptions();
    auto inputs = factory.input_descriptions();
    add_transformer_entry(entries, {name, priority, std::move(inputs), std::move(outputs),
                                    [factory = &factory] { return factory->create(); }});
}

std::string transformer_settings_path(const std::string& name)
{
    return "class." + name;
}

void warn_unused_settings(const boost::property_tree::ptree& settings, const std::string& path)
{
    if (settings.get_child_optional(path))
        KELDO_LOG(Warning, format("Settings for '%s' available but not used.", path));
}

void Extension_transformer_factory::register_transformers(Transformer_entries& entries)
{
    register_transformer(entries, *this, settings_, transformer_name_);
}

} // namespace keldo::tsf
