/*
 * Turns the element factories in the GStreamer registry, and their pad templates, into entries of
 * one protobuf message. discover tries the cached message first; without one it goes through the
 * plugins, skips blacklisted ones and lets Walk create and describe each element. It then writes
 * the cache, if switched on, and hands the message to the collector. Walk_control ties this to the
 * factory's lifetime: it counts the walks under way, and the factory's destructor refuses new ones
 * and waits until the running ones have left.
 */
#include "gst_extension_discoverer.h"

#include "application_info_holder.h"
#include "capability_union_container.h"
#include "discovery_cache.h"
#include "inspection_printer.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/bst/dll/library_load_lock.h"
#include "keldo/ext/gst/core/properties/gst_path.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <fstream>
#include <set>
#include <sstream>

namespace keldo::xtn::gstreamer
{
namespace proto = keldo::pb::controlmessages::v1;
namespace props = keldo::ext::gst::core::properties;
using keldo::cmp::Simple_property_container;

const std::string Gst_extension_discoverer::discoverer_name =
    "keldo::xtn::gstreamer::Gst_extension_discoverer";
const std::string Gst_extension_discoverer::element_type = "keldo::cmp::plg::gst::element::Gst_element";
const std::string Gst_extension_discoverer::src_pad_type = "keldo::cmp::plg::gst::pad::srcpad::Src_pad";
const std::string Gst_extension_discoverer::sink_pad_type = "keldo::cmp::plg::gst::pad::sinkpad::Sink_pad";

namespace
{

const char* const prefix = "Gst_extension_discoverer::discover :: ";

// The walk's lines: on the progress stream of the option that asked for the
// walk, as they come (a plugin's "parsing" and its "done" on one line), or
// one record each in the log.
class Progress
{
  public:
    explicit Progress(const Discoverer_settings& settings)
        : out_(settings.progress), verbose_(settings.verbose)
    {
    }

    // A whole line of progress, when verbose.
    void line(const std::string& text) const
    {
        if (!verbose_)
            return;
        if (out_)
            *out_ << text << std::endl;
        else
            KELDO_LOG(Info, text);
    }
    // A failure of the walk, verbose or not.
    void failure(const std::string& text) const
    {
        if (out_)
            *out_ << text << std::endl;
        else
            KELDO_LOG(Warning, text);
    }

    // A plugin's parse begins, and ends as done.
    void parsing(const std::string& plugin)
    {
        // Kept even when nothing is printed, because done logs it together with its own word as
        // one record. On a stream the text is flushed at once, as no line end follows until the
        // plugin is finished.
        parsing_ = std::string(prefix) + "parsing " + plugin + "...";
        if (verbose_ && out_)
            *out_ << parsing_ << std::flush;
    }
    void done() const
    {
        if (!verbose_)
            return;
        if (out_)
            *out_ << "done" << std::endl;
        else
            KELDO_LOG(Info, parsing_ + "done");
    }

  private:
    // Borrowed from the settings and may be null, which sends the lines to the log; the stream has
    // to outlive the walk.
    std::ostream* const out_;
    const bool verbose_;
    std::string parsing_;
};

// A text property of the one value, with the texts as its choices, each
// named and described by itself.
std::unique_ptr<keldo::cmp::Property>
make_listed_text(const std::string& id, const Message_text& display_name, const Message_text& description,
                 const std::string& value, const std::set<std::string>& choices)
{
    keldo::cmp::prop::Property_definition_record<std::string>::Choices listed;
    for (const auto& choice : choices)
        listed.push_back({choice, Message_text(choice, false), Message_text(choice, false)});
    return keldo::cmp::prop::Property_definition_record<std::string>(id, display_name, description,
                                                                     std::nullopt, value, std::move(listed))
        .create_property();
}

// The path is "plugin/element" for an element and "plugin/element/template" for a pad, for example
// "coreelements/queue/src". It is both the value and the sole choice.
void add_gst_path(Simple_property_container& container, const std::string& path)
{
    container.add_property(props::Gst_path::key,
                           make_listed_text(props::Gst_path::key,
                                            Message_text(props::Gst_path::display_name, false),
                                            Message_text(props::Gst_path::description, false), path, {path}));
}

void add_base(Simple_property_container& container, const std::string& instance_id)
{
    keldo::cmp::add_base_properties(container, instance_id,
                                    keldo::cmp::Component_start_failure_handling::Abort_starting_pipeline,
                                    std::string());
}

// Whether a line of the blacklist file is the plugin's whole name.
bool blacklisted(const std::filesystem::path& file, const std::string& plugin)
{
    // Throws for failures other than absence.
    if (!std::filesystem::exists(file))
        return false;
    // The file is read anew for each plugin, so an edit during a walk affects the plugins still to
    // come. If it cannot be opened, no line is read and the answer is false.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
    {
        // Handles files with CRLF line ends, where a name would otherwise keep a trailing carriage
        // return and never compare equal.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == plugin)
            return true;
    }
    return false;
}

// Adds at most one property, whose key tells how the pad comes into being. For an always pad the
// element instance is searched for pads of this template; the other two kinds need not exist yet,
// so the template name alone is used.
void add_presence(Simple_property_container& container, const core::Pad_template& pad_template,
                  const core::pipeline::Element_info& element)
{
    switch (pad_template.presence())
    {
    case core::Pad_template::always:
    {
        std::vector<std::string> names;
        for (const auto& p : element.pads())
        {
            if (!p)
                continue;
            const core::Pad pad(p.get());
            GstPadTemplate* own = pad.pad_template();
            // A pad with a template is matched by the template's name, one without by its own
            // name.
            if (own ? core::Pad_template(own).name() == pad_template.name()
                    : pad.name() == pad_template.name())
                names.push_back(pad_template.name());
        }
        // Each match pushed the template's name, so several matching pads still give a single
        // choice. Without a match the property is left out, and front() is not called on an empty
        // vector.
        if (!names.empty())
            container.add_property("gst_always_pads",
                                   make_listed_text("gst_always_pads", Message_text("Always Pad name"),
                                                    Message_text("The name the 'always' pad."), names.front(),
                                                    std::set<std::string>(names.begin(), names.end())));
        break;
    }
    case core::Pad_template::sometimes:
        container.add_property(
            "__gst_sometimes_pad__",
            make_text_choice_property("Sometimes pad", "Sometimes pad", pad_template.name(), {}));
        break;
    case core::Pad_template::request:
        container.add_property(
            "__gst_on_request_pad__",
            make_text_choice_property("On request pad", "On request pad", pad_template.name(), {}));
        break;
    default:
        break;
    }
}

// Given to src pads alone, and off unless the user changes it.
std::unique_ptr<keldo::cmp::Property> make_add_queue()
{
    return std::make_unique<keldo::cmp::Property>(
        Message_text("Add Queue"),
        Message_text("When set to true a queue will be injected into the pipeline after this src pad"),
        keldo::cmp::Property_value(false), keldo::cmp::Property_value_range(),
        keldo::cmp::Property_dependencies(), keldo::cmp::default_property_attributes(),
        keldo::cmp::Property_attributes(), keldo::cmp::Property::single);
}

// Collects the entries of one walk. The message is made on first use, so result stays null when
// nothing was described. An element's entry comes before those of its pads, and an exception
// midway leaves the entries already added in place.
class Walk
{
  public:
    proto::MessageBase& message()
    {
        if (!message_)
            message_ = std::make_shared<proto::MessageBase>();
        return *message_;
    }
    std::shared_ptr<proto::MessageBase> result() const { return message_; }

    void describe_element(const core::Plugin& plugin, const core::Plugin_feature& feature,
                          const Progress& progress)
    {
        const std::string element_path = plugin.name() + "/" + feature.name();
        const core::Element_factory factory(feature.factory());
        // A real instance is needed, since the property values and the always pads are read from
        // it and not from the factory.
        auto created = factory.create("myElement");
        // Failing to create an element is not an exception: the caller goes on with the next
        // feature, and the plugin can still count as parsed.
        if (!created)
        {
            progress.line("Could not create " + element_path);
            return;
        }
        const core::pipeline::Element_info element(std::move(created));

        Simple_property_container container;
        add_base(container, feature.name());
        add_gst_path(container, element_path);
        auto records = core::discovery_parameters(element);
        // The values have to be read from the instance before the next loop turns the records into
        // text properties; they are those of a newly made element.
        for (auto& record : records)
            record.read_from(G_OBJECT(element.element()));
        for (const auto& record : records)
            props::add_text_property(container, props::Typed_view::of_record(record, props::unset_text));

        // The readable description of the element, in the same layout blocks that the inspection
        // printer offers, stored with the entry.
        std::ostringstream display;
        Inspection_printer::print_feature_details(display, feature);
        display << '\n';
        Inspection_printer::print_element_block(display, element);
        display << '\n';
        keldo::cmp::fill_discovered_device(Gst_extension_discoverer::element_type, feature.name(),
                                           Gst_extension_discoverer::discoverer_name, display.str(),
                                           container, message());

        for (GstPadTemplate* t : element.pad_templates())
            describe_pad_template(plugin, feature, element, t, progress);
    }

  private:
    void describe_pad_template(const core::Plugin& plugin, const core::Plugin_feature& feature,
                               const core::pipeline::Element_info& element, GstPadTemplate* t,
                               const Progress& progress)
    {
        // A missing template is reported and passed over; the element's other templates are still
        // described.
        if (!t)
        {
            progress.failure(prefix + std::string("no pad template at ") + feature.name());
            return;
        }
        const core::Pad_template pad_template(t);
        // The element name in front keeps pads apart that share a template name: "queue/src" and
        // "identity/src".
        const std::string pad_id = feature.name() + "/" + pad_template.name();
        Simple_property_container container;
        add_base(container, pad_id);
        add_gst_path(container, plugin.name() + "/" + pad_id);
        add_presence(container, pad_template, element);
        Capability_union_container capabilities;
        for (const auto& structure : pad_template.caps_structures())
            capabilities.add(structure);
        capabilities.add_properties(container);

        std::ostringstream display;
        Inspection_printer::print_pad_template(display, pad_template);
        display << '\n';
        // Stays in place when the direction is neither src nor sink; such a pad still gets its
        // entry.
        std::string type = "__unknown__";
        if (pad_template.direction() == core::Pad_template::src)
        {
            container.add_property("add_queue_id", make_add_queue());
            type = Gst_extension_discoverer::src_pad_type;
        }
        else if (pad_template.direction() == core::Pad_template::sink)
            type = Gst_extension_discoverer::sink_pad_type;
        keldo::cmp::fill_discovered_device(type, pad_id, Gst_extension_discoverer::discoverer_name,
                                           display.str(), container, message());
    }

    std::shared_ptr<proto::MessageBase> message_;
};

} // namespace

// Checking the flag and counting happen under one lock, so no walk can slip in after end has seen
// a count of zero. Each true result must be paired with one leave; a false one must not be.
bool Walk_control::enter()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return false;
    ++walks_;
    return true;
}

void Walk_control::leave()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the last walk to leave wakes end. A call without a matching enter leaves the count at
    // zero.
    if (walks_ > 0 && --walks_ == 0)
        left_.notify_all();
}

bool Walk_control::ended() const
{
    return ended_;
}

// Blocks until the running walks have left. Calling it from inside a walk, for instance from its
// collector, would wait forever, since that walk leaves only after the collector returns.
void Walk_control::end()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    left_.wait(lock, [this] { return walks_ == 0; });
}

std::filesystem::path discovery_folder()
{
    return application_info()->data_directory();
}

void Gst_extension_discoverer::discover(const Collector& collector)
{
    if (control_ && !control_->enter())
        return;
    // Calls leave on each way out, exceptions included; without it end would wait forever. It is
    // set up after enter has succeeded, so a refused call does not lower the count. Without a
    // control nothing is counted, and the walk cannot be ended early.
    struct Leave
    {
        Walk_control* control;
        ~Leave()
        {
            if (control)
                control->leave();
        }
    } leave{control_.get()};
    const auto ended = [this] { return control_ && control_->ended(); };

    const std::filesystem::path folder = discovery_folder();
    const std::filesystem::path cache = discovery_cache_path(folder);
    // With delete_cache set the read removes the file and returns null, so the walk below runs.
    // File system failures in the read are not caught here and reach the caller of discover.
    if (settings_.caching)
        if (auto cached = read_discovery_cache(cache, settings_.delete_cache))
        {
            if (collector)
                collector(std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(cached)));
            return;
        }

    const std::filesystem::path blacklist = folder / "gst_blacklist.txt";
    const core::Plugin_list list;
    // Collected before the loop, so the total in the closing line is fixed and includes
    // blacklisted plugins.
    std::vector<std::unique_ptr<core::Plugin>> plugins;
    for (GstPlugin* p : list.plugins())
        plugins.push_back(std::make_unique<core::Plugin>(p));
    std::size_t parsed = 0;
    Walk walk;
    Progress progress(settings_);
    for (const auto& plugin : plugins)
    {
        if (blacklisted(blacklist, plugin->name()))
        {
            progress.line(prefix + plugin->name() + " is blacklisted");
            continue;
        }
        progress.parsing(plugin->name());
        bool complete = true;
        for (const auto& feature : plugin->features())
        {
            // Looked at between features, so an element being described is finished first.
            // Returning here drops the partial message: an incomplete result reaches neither the
            // cache file nor the collector.
            if (ended())
                return;
            if (!feature.is_element_factory())
                continue;
            try
            {
                // Making an element loads its plugin, and reading its
                // properties may load more (GTK's modules): library loads
                // like the service's own, which must not interleave with them.
                const auto loading = keldo::ext::bst::dll::lock_library_loads();
                walk.describe_element(*plugin, feature, progress);
            }
            catch (const std::exception& e)
            {
                // One failing feature ends its plugin: the remaining features are skipped and the
                // plugin is not counted as parsed, but entries already made stay in the message.
                // The walk goes on with the next plugin.
                progress.failure(std::string("Feature failed: ") + e.what());
                complete = false;
                break;
            }
        }
        if (!complete)
            continue;
        ++parsed;
        progress.done();
    }
    // With 200 plugins, of which two are blacklisted and one failed, the line reads "parsed
    // 197/200 plugins".
    progress.line(prefix + std::string("parsed ") + std::to_string(parsed) + "/" +
                  std::to_string(plugins.size()) + " plugins ");

    // Null when no entry was made; then an empty cache is not written and the collector is not
    // called.
    auto result = walk.result();
    if (!result)
        return;
    // The cache has to be written first, because the message is moved away for the collector.
    // write_discovery_cache catches its own standard exceptions, so a failed write does not keep
    // the result from the collector.
    if (settings_.caching)
        write_discovery_cache(cache, *result);
    if (collector)
        collector(std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(result)));
}

// Discoverers may outlive their factory. After this, their discover returns at once without
// calling the collector; a walk already running is waited for, so destruction can take as long as
// describing one element.
Gst_extension_discoverer_factory::~Gst_extension_discoverer_factory()
{
    control_->end();
}

// Every discoverer gets the same control_, which is how the destructor reaches them all. The
// settings are those in force at the time of the call.
std::vector<std::shared_ptr<keldo::res::Discoverer>> Gst_extension_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Gst_extension_discoverer>(settings, control_)};
}

} // namespace keldo::xtn::gstreamer
