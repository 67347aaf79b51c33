
/*
 * Translates between PTZ commands and a text protocol made of lines of keywords and arguments.
 * Received bytes go through decode into lines_, whose callback hands a line to parse_line; that
 * looks its words up in the keyword table, fills working_ and emits it. The unit and offset last
 * named are kept in unit_ and offset_ beyond the end of a line, so they also apply to values on
 * later lines. In the other direction encode builds the text from the fields of one command and
 * reads neither of these two.
 */
#include "protocol/ascii/ascii.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <locale>
#include <map>
#include <sstream>

namespace keldo::cmp::plg::ptz::handler::protocol::ascii
{

namespace
{

// Says how parse_line treats the word after a keyword. All but stop take exactly one argument.
enum class Keyword
{
    stop,
    orientation,
    units,
    offset,
    button,
    consume, // PAN, TILT, FOCUS: the argument is read and nothing happens
    lens,
    preset,
};

struct Keyword_info
{
    Keyword keyword;
    // Holds an Orientation or a Lens enum number as a plain int, so that one table can serve both;
    // the keyword decides which type it is cast back to. For the other keywords it is 0 and not
    // read.
    int kind; // the orientation or lens action
};

// Words must match exactly, capitals included. The table is constant and lives as long as the
// program, so parse_line can keep a pointer to an entry between two words.
const std::map<std::string, Keyword_info>& keywords()
{
    static const std::map<std::string, Keyword_info> table = {
        {"STOP", {Keyword::stop, 0}},
        {"LEFT", {Keyword::orientation, Orientation::LEFT}},
        {"RIGHT", {Keyword::orientation, Orientation::RIGHT}},
        {"UP", {Keyword::orientation, Orientation::UP}},
        {"DOWN", {Keyword::orientation, Orientation::DOWN}},
        {"YAW", {Keyword::orientation, Orientation::YAW}},
        {"PITCH", {Keyword::orientation, Orientation::PITCH}},
        {"ROLL", {Keyword::orientation, Orientation::ROLL}},
        {"UNITS", {Keyword::units, 0}},
        {"OFFSET", {Keyword::offset, 0}},
        {"BUTTON", {Keyword::button, 0}},
        {"PAN", {Keyword::consume, 0}},
        {"TILT", {Keyword::consume, 0}},
        {"FOCUS", {Keyword::consume, 0}},
        {"ZOOM_TELE", {Keyword::lens, Lens::ZOOM_TELE}},
        {"ZOOM_WIDE", {Keyword::lens, Lens::ZOOM_WIDE}},
        {"ZOOM", {Keyword::lens, Lens::ZOOM}},
        {"FOCUS_FAR", {Keyword::lens, Lens::FOCUS_FAR}},
        {"FOCUS_NEAR", {Keyword::lens, Lens::FOCUS_NEAR}},
        {"PRESET", {Keyword::preset, 0}},
    };
    return table;
}

// " DEGREES" and the like, or nothing without Units.
template <typename Entry> std::string unit_word(const Entry& entry)
{
    if (!entry.has_units())
        return "";
    // Units can be present without a value, and the getter would then return the default as if it
    // had been sent, so presence is tested first.
    if (!entry.units().has_unitvalue())
        return " UNITS UNKNOWN_UNITS";
    switch (entry.units().unitvalue())
    {
    case Unit::Unknown:
        return " UNKNOWN_UNITS";
    case Unit::Degree:
        return " DEGREES";
    case Unit::Radian:
        return " RADIANS";
    case Unit::Normalized:
        return " NORMALIZED";
    default:
        return "";
    }
}

} // namespace

Ascii::Ascii(Emit_callback emit_callback) : Ptz_handler(std::move(emit_callback)) {}

void Ascii::decode(const char* data, std::size_t size)
{
    lines_.feed(data, size, [this](const std::string& line) { parse_line(line); });
}

// Reads the words from left to right, alternating between looking for a keyword and taking its
// argument. In "UNITS DEGREES LEFT 0.5", DEGREES sets unit_, and 0.5 then adds a LEFT orientation
// of 0.5 in degrees.
void Ascii::parse_line(const std::string& line)
{
    // Entries are appended to working_, so without this the movements of the previous line would
    // be emitted again.
    working_.Clear();
    std::vector<std::string> tokens;
    // Runs of white space count as one separator. A leading space still yields an empty first
    // word, which matches no keyword and is skipped.
    boost::algorithm::split(tokens, line, boost::algorithm::is_space(), boost::algorithm::token_compress_on);
    // Null means that a keyword is looked for; otherwise the next word is the argument of this
    // entry.
    const Keyword_info* expecting = nullptr;
    for (const auto& token : tokens)
    {
        if (!expecting)
        {
            const auto found = keywords().find(token);
            // Unknown words are passed over, and the rest of the line is still read.
            if (found == keywords().end())
                continue;
            if (found->second.keyword == Keyword::stop)
                working_.set_stop(true);
            else
                expecting = &found->second;
            continue;
        }
        const Keyword_info info = *expecting;
        // Cleared before the argument is examined, so an unfit argument is used up as well. In
        // "LEFT UP 0.5", UP is taken as the number for LEFT and fails, and 0.5 is then skipped as
        // an unknown word.
        expecting = nullptr;
        double number = 0;
        switch (info.keyword)
        {
        case Keyword::orientation:
            // The whole word has to be a number: "0.5" is accepted, while "0.5x" adds no entry. A
            // failed conversion returns false and does not throw.
            if (boost::conversion::try_lexical_convert(token, number))
            {
                auto& o = *working_.add_orientation();
                o.set_myorientation(static_cast<Orientation::OrientationType>(info.kind));
                o.set_quantity(number);
                o.set_offset(offset_);
                o.mutable_units()->set_unitvalue(unit_);
            }
            break;
        case Keyword::lens:
            if (boost::conversion::try_lexical_convert(token, number))
            {
                auto& lens = *working_.add_lens();
                lens.set_action(static_cast<Lens::ActionType>(info.kind));
                lens.set_quantity(number);
                lens.set_offset(static_cast<Lens::OffsetType>(offset_));
                lens.mutable_units()->set_unitvalue(unit_);
            }
            break;
        case Keyword::units:
            // An unknown unit name leaves the current unit in force.
            if (token == "DEGREES")
                unit_ = Unit::Degree;
            else if (token == "RADIANS")
                unit_ = Unit::Radian;
            else if (token == "NORMALIZED")
                unit_ = Unit::Normalized;
            else if (token == "UNKNOWN_UNITS")
                unit_ = Unit::Unknown;
            break;
        case Keyword::offset:
            if (token == "RELATIVE_OFFSET")
                offset_ = Orientation::RELATIVE_OFFSET;
            else if (token == "ABSOLUTE_OFFSET")
                offset_ = Orientation::ABSOLUTE_OFFSET;
            break;
        case Keyword::button:
            working_.add_buttonidpressed(token);
            break;
        case Keyword::preset:
        {
            std::int32_t value = 0;
            // A preset has to be a whole number that fits 32 bits, so "3" is accepted and "3.5" is
            // refused.
            if (boost::conversion::try_lexical_convert(token, value))
                working_.add_preset()->set_value(value);
            else
                number_lines_.refuse("Failed to parse number");
            break;
        }
        case Keyword::consume:
        // STOP never waits for an argument, so this case is not reached; it is listed to make the
        // switch cover every keyword.
        case Keyword::stop:
            break;
        }
    }
    // Emitted once for each parsed line, even when no word was recognised and the command is
    // empty.
    emit(working_);
}

std::vector<char> Ascii::encode(const Ptz_command& command)
{
    std::ostringstream out;
    // Keeps the number format independent of the global locale, which could otherwise write 0.5 as
    // "0,5" or group the digits of large numbers.
    out.imbue(std::locale::classic());
    // The stream's default precision applies, which is six significant digits: 123.4567 is written
    // as 123.457.
    const auto number = [&](double value) { out << " " << value; };
    if (command.has_stop() && command.stop())
        out << "STOP\n\r";
    for (const auto& o : command.orientation())
    {
        // An entry without an orientation type is left out entirely, line end included.
        if (!o.has_myorientation())
            continue;
        out << unit_word(o);
        switch (o.myorientation())
        {
        case Orientation::LEFT:
        case Orientation::RIGHT:
        case Orientation::UP:
        case Orientation::DOWN:
            if (o.has_quantity())
            {
                // A LEFT entry of 0.5 in normalized units becomes the line " NORMALIZED LEFT 0.5".
                out << " " << Orientation::OrientationType_Name(o.myorientation());
                number(o.quantity());
            }
            break;
        case Orientation::PITCH:
            // With a normalized direction, the word UP or DOWN carries the direction and the
            // number only the magnitude. Otherwise the quantity is written as it is, sign
            // included: 30 in degrees gives " DEGREES PITCH 30".
            if (has_normalized_direction(o))
            {
                out << (points_down_or_right(o) ? " DOWN" : " UP");
                number(normalized_magnitude(o.quantity()));
            }
            else if (o.has_quantity())
            {
                out << " PITCH";
                number(o.quantity());
            }
            break;
        case Orientation::YAW:
            // Yaw follows the same pattern as pitch, with LEFT and RIGHT as the direction words.
            if (has_normalized_direction(o))
            {
                out << (points_down_or_right(o) ? " RIGHT" : " LEFT");
                number(normalized_magnitude(o.quantity()));
            }
            else if (o.has_quantity())
            {
                out << " YAW";
                number(o.quantity());
            }
            break;
        default:
            break;
        }
        out << "\n\r";
    }
    for (const auto& lens : command.lens())
    {
        if (lens.has_id())
            out << "LENS-ID " << lens.id() << " ";
        out << unit_word(lens) << " " << Lens::ActionType_Name(lens.action());
        // Without a quantity the action name stands alone on its line.
        if (lens.has_quantity())
            number(lens.quantity());
        out << "\n\r";
    }
    for (const auto& button : command.buttonidpressed())
        out << "BUTTON " << button << "\n\r";
    // A command with nothing to write gives an empty vector, which the PTZ Controller takes as a
    // sign not to write to the port.
    const std::string text = out.str();
    return std::vector<char>(text.begin(), text.end());
}

} // namespace keldo::cmp::plg::ptz::handler::protocol::ascii
