// The keyword text protocol of sensor readings (read only). Every line names
// the sensor, its units, structure, data type and dimensions, and gives its
// values; settings persist from line to line until changed or reset, so a
// device may announce them once and then send values only:
//     NAME temp DATATYPE DOUBLE UNITS DEGREES VALUE 21.5
//     VALUE 22
// Every line, whatever it holds, emits one (possibly empty) sensor.
#pragma once

#include "snsr_handler.h"

#include "keldo/util/text/line_assembler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::snsr::handler::protocol::ascii
{

enum class Ascii_keyword : std::int32_t
{
    NAME = 0,
    UNITS = 1,
    STRUCTURE = 2,
    DATATYPE = 3,
    VALUE = 4,
    VALUES = 5,
    DIM_START = 6,
    DIM_STOP = 7,
    RESET = 8,
};

class Ascii : public Snsr_handler
{
  public:
    // The most values that one reading may have: a dimension that would
    // take the product of the dimensions beyond it is refused.
    static constexpr std::int64_t value_limit = std::int64_t{1} << 20;

    explicit Ascii(Emit_callback emit_callback);

    // Always empty: this form is read only.
    std::vector<char> encode(const Sensor& sensor) override;
    // A carriage return or line feed ends a line; other control bytes count
    // as blanks; a line that reaches 64 KiB is parsed as it stands.
    void decode(const char* data, std::size_t size) override;
    std::size_t buffered() const override { return lines_.pending().size(); }

    // The keyword that the token spells exactly, or nothing.
    static std::optional<Ascii_keyword> classify_keyword(const std::string& token);

  private:
    void parse_line(const std::string& line);
    void handle_token(const std::string& token);
    void reset();
    void add_dimension(const std::string& token);
    // Whether the value group is complete (and then committed or dropped).
    bool commit_values();
    bool convert_values();

    Sensor working_sensor_;
    keldo::pb::container::v1::units::Unit::UnitType pending_units_;
    Sensor::DataType pending_data_type_;
    Sensor::StructureType pending_structure_;
    std::vector<std::string> value_tokens_;
    std::vector<std::int32_t> dimensions_;
    // The product of dimensions_, which has been refused beyond value_limit.
    std::int64_t dimension_product_ = 1;
    std::int32_t expected_count_ = 1;
    std::string pending_name_;
    bool expecting_argument_ = false;
    Ascii_keyword current_keyword_ = Ascii_keyword::NAME;
    util::Line_assembler lines_{true};
};

} // namespace keldo::cmp::plg::snsr::handler::protocol::ascii
