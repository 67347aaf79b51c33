// NMEA 0183 sentences (and proprietary ones in the same syntax) from lines
// of text: split into name, parameters and checksum, checked, and handed to
// the handler registered for the name. The parser reads no bytes itself and
// writes no log lines; its owner decides what to report.
#pragma once

#include "nmea/event.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nmea
{

class NMEASentence
{
  public:
    virtual ~NMEASentence() = default;

    // A checksum was read and equals the XOR of the text between '$' and '*'.
    bool checksum_ok() const { return checksum_read && checksum_computed == checksum_value; }

    bool valid = false;
    // The whole text split (line end and blanks removed), with anything in
    // front of the '$'.
    std::string text;
    // The word between '$' and the first ',', talker included ("GPGGA").
    std::string name;
    std::vector<std::string> parameters;
    std::string checksum_text;
    bool checksum_read = false;
    std::uint8_t checksum_value = 0;
    std::uint8_t checksum_computed = 0;
};

// The whole message is what() returns.
class NMEAParseError : public std::exception
{
  public:
    explicit NMEAParseError(std::string message, NMEASentence sentence = {})
        : message(std::move(message)), sentence(std::move(sentence))
    {
    }
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    NMEASentence sentence;
};

class NumberConversionError : public std::exception
{
  public:
    explicit NumberConversionError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

// As strtoll in the base and strtod; a character left after the number
// throws NumberConversionError naming it. An empty text gives 0.
std::int64_t parseInt(const std::string& text, int base = 10);
double parseDouble(const std::string& text);

// Degrees of an NMEA ddmm.mmmm value, negative for a hemisphere beginning
// with 'S' or 'W'; a value that is no number throws NumberConversionError.
double degrees_from_nmea(const std::string& value, const std::string& hemisphere);

class NMEAParser
{
  public:
    using Handler = std::function<void(const NMEASentence&)>;

    virtual ~NMEAParser() = default;

    // One text, which may end in its line end. Texts without '$' are
    // ignored; one that cannot be split throws NMEAParseError; what
    // subscribers and handlers throw passes on unchanged.
    void parse_line(const std::string& text);
    // Replaces the handler of the name (names compare exactly).
    void set_handler(const std::string& name, Handler handler);
    // Fills the sentence from the text (blanks already removed).
    void split_sentence(NMEASentence& sentence, const std::string& text);

    // Fired with every valid sentence, whatever its checksum.
    Event<const NMEASentence&> onSentence;

  private:
    std::unordered_map<std::string, Handler> handlers_;
};

} // namespace nmea
