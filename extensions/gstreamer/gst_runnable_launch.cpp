#include "gst_runnable_launch.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/xtn/capability_names.h"

#include <limits>
#include <optional>
#include <stdexcept>

namespace keldo::xtn::gstreamer
{
using keldo::ext::gst::Retain_ptr;
namespace msg = keldo::cmp::msg;

const std::string Gst_runnable_launch::base_name = "keldo::xtn::gstreamer::Gst_runnable_launch";
const std::string Gst_runnable_launch::index_key = "gst-launch-id";

namespace
{
constexpr int launch_restart_budget = 5;

// An unsigned 32-bit decimal of the whole text with an optional sign; a
// minus gives the two's complement.
std::optional<std::uint32_t> parse_index(const std::string& text)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at)
    {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Tested after each digit, so the 64-bit value stays far from overflow however long the
        // text is: 4294967295 passes, 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    const auto number = static_cast<std::uint32_t>(value);
    // "-1" becomes 4294967295, which set_index() then finds outside any list of ordinary length.
    return negative ? static_cast<std::uint32_t>(0u - number) : number;
}

bool is_quote(char c)
{
    return c == '\'' || c == '"';
}
} // namespace

std::string Gst_runnable_launch::strip_quotes(std::string line)
{
    if (!line.empty() && is_quote(line.front()))
        line.erase(0, 1);
    // Tested for empty again, because a line that was a single quotation mark has just lost its
    // only character.
    if (!line.empty() && is_quote(line.back()))
        line.pop_back();
    return line;
}

Retain_ptr<GstElement> Gst_runnable_launch::build_pipeline(std::string line)
{
    line = strip_quotes(std::move(line));
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch(line.c_str(), &error);
    if (error)
    {
        // A line that parsed with a recoverable error still has its element.
        log::log_message(log::Log_record_header(parsed ? log::Severity::Warning : log::Severity::Error),
                         format("GStreamer launch line '%s': %s", line, error->message));
        g_error_free(error);
    }
    if (!parsed)
        return {};
    auto element = Retain_ptr<GstElement>::adopt(parsed);
    if (GST_IS_PIPELINE(parsed))
        return element;
    // The wrapper watches a pipeline's bus.
    auto pipeline = Retain_ptr<GstElement>::adopt(gst_pipeline_new(nullptr));
    // A line with a single element parses to that element, not to a pipeline, so it is put into
    // one here.
    gst_bin_add(GST_BIN(pipeline.get()), element.get());
    return pipeline;
}

// The base is initialised before the members, so at(0) reads the list before it is moved into
// lines_; an empty list throws there.
Gst_runnable_launch::Gst_runnable_launch(std::vector<std::string> lines, std::string identifier)
    : Pipeline_base(build_pipeline(lines.at(0)), launch_restart_budget), lines_(std::move(lines)),
      identifier_(std::move(identifier)),
      rpc_manager_(format("GStreamer Lauch runnable '%s'", identifier_).str())
{
    add_capability(cap::names::pipeline_service());
    add_capability(cap::names::rpc());

    keldo::cmp::prop::Property_definition_record<std::uint32_t> index(
        index_key, Message_text("GStreamer Lauch Index"),
        Message_text("The index of the GStreamer Lauch arguments."), std::nullopt, index_);
    // The limits are inclusive: three lines allow 0 to 2. The subtraction relies on the list not
    // being empty.
    index.set_limits(0u, static_cast<std::uint32_t>(lines_.size() - 1), std::nullopt);
    rpc_manager_.add_property(index_key, index.create_property());

    rpc_manager_.set_refresh_hook([this] { refresh(); });
    rpc_manager_.add_property_face(msg::base_property_ids(),
                                   [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                   { set_index(request, call); });
}

Gst_runnable_launch::~Gst_runnable_launch()
{
    // The hooks of this class go with it.
    Pipeline_base::stop();
}

void Gst_runnable_launch::start()
{
    // Without this pipeline the runnable is idle but still answers RPC, so a later change of the
    // index can bring a pipeline in and start it.
    if (!pipeline())
        return;
    Pipeline_base::start();
}

void Gst_runnable_launch::process_rpc(keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_.process_control_message(message);
}

void Gst_runnable_launch::refresh()
{
    rpc_manager_.properties().get_property(index_key)->set_value(keldo::cmp::Property_value(index_));
}

void Gst_runnable_launch::set_index(const msg::Rpc_request& request, const msg::Rpc_call& call)
{
    if (request.args(0) == index_key)
    {
        const std::optional<std::uint32_t> wanted = parse_index(request.args(1));
        if (!wanted)
            call.report_exception(
                std::runtime_error(format("Cannot parse property value '%s'", request.args(1)).str()));
        else if (*wanted < lines_.size())
        {
            // Built before anything is changed: when the line fails, index_ and the present
            // pipeline stay as they were.
            Retain_ptr<GstElement> pipeline = build_pipeline(lines_[*wanted]);
            if (!pipeline)
                call.report_error(format("Cannot build launch line %s", request.args(1)).str());
            else
            {
                index_ = *wanted;
                replace_pipeline(std::move(pipeline));
                Pipeline_base::start();
            }
        }
    }
    // Reached on all paths, so after a refused text or an index past the list the property shows
    // the index still in force.
    refresh();
}

} // namespace keldo::xtn::gstreamer
