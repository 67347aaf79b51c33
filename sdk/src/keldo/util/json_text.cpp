#include "keldo/util/json_text.h"

#include <jansson.h>

namespace keldo::util
{

namespace
{

using json = nlohmann::json;

std::string too_deep()
{
    return "nesting deeper than " + std::to_string(json_max_depth) + " levels";
}

// The library's own tree builder, with the depth counted where the parser
// opens an array or an object: the parse ends at the first level too deep,
// before the tree holds it.
class Bounded_builder
{
  public:
    Bounded_builder(json& result, bool allow_exceptions) : dom_(result, allow_exceptions) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text)
    {
        return dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool key(json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t elements) { return opened() && dom_.start_object(elements); }
    bool end_object()
    {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t elements) { return opened() && dom_.start_array(elements); }
    bool end_array()
    {
        --depth_;
        return dom_.end_array();
    }
    // The parser's own exception type (parse_error, out_of_range) passes on.
    template <typename Exception> bool parse_error(std::size_t position, const std::string& token, const Exception& e)
    {
        return dom_.parse_error(position, token, e);
    }

    bool too_deep() const { return too_deep_; }

  private:
    bool opened()
    {
        if (++depth_ <= json_max_depth)
            return true;
        too_deep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

json read(std::string_view text, bool allow_exceptions)
{
    check_json_size(text);
    json result;
    Bounded_builder builder(result, allow_exceptions);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.too_deep())
        throw Json_refused(too_deep());
    if (!parsed)
        return json(json::value_t::discarded);
    return result;
}

} // namespace

void check_json_size(std::string_view text)
{
    if (text.size() > json_max_bytes)
        throw Json_refused("text of " + std::to_string(text.size()) + " bytes, more than " +
                           std::to_string(json_max_bytes));
}

json read_json_value(std::string_view text)
{
    return read(text, true);
}

json read_json_value_or_discarded(std::string_view text)
{
    return read(text, false);
}

json_t* read_jansson(std::string_view text, std::string& error)
{
    // Jansson's reader stops only at its own depth (2048); what walks its
    // tree (the message converters) recurses once per level.
    try
    {
        check_json_size(text);
    }
    catch (const Json_refused& e)
    {
        error = e.what();
        return nullptr;
    }
    if (!json_depth_within(text))
    {
        error = too_deep();
        return nullptr;
    }
    json_error_t failure;
    json_t* value = json_loadb(text.data(), text.size(), 0, &failure);
    if (!value)
        error = failure.text;
    return value;
}

} // namespace keldo::util
