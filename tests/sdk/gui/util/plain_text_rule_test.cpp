// The program's one rule for texts in its QML scenes: whatever a scene shows
// that is not a literal of its own file (a name, a value or a message from a
// system, a file or a peer) is shown as plain text, never read as markup.
// - Text and Label: textFormat Text.PlainText.
// - Buttons, tabs, menu items and delegates: their contentItem (the shared
//   PlainButtonText) draws the text; the style's own would read markup.
// - ToolTip objects and dialogs: a content item or header of their own.
// - Combo boxes over a model: a plain delegate (PlainComboDelegate, which
//   our own combo boxes have already).
// - Attached tool tips (ToolTip.text) share one tool tip per engine, which
//   keldo::gui::util::show_plain_tool_tips makes plain (tested with each scene).
// Every QML file of the program's sources is read here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The file without its comments; string literals kept.
std::string without_comments(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();)
    {
        if (text.compare(i, 2, "//") == 0)
        {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0)
        {
            const auto end = text.find("*/", i + 2);
            for (std::size_t k = i; k < std::min(end, text.size()); ++k)
                if (text[k] == '\n')
                    out += '\n';
            i = end == std::string::npos ? text.size() : end + 2;
            continue;
        }
        if (text[i] == '"' || text[i] == '\'')
        {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != text[i])
                j += text[j] == '\\' ? 2 : 1;
            out.append(text, i, std::min(j + 1, text.size()) - i);
            i = j + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Where the string literal or bracket that begins at i ends (one past it).
std::size_t skip(const std::string& text, std::size_t i)
{
    if (text[i] == '"' || text[i] == '\'')
    {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != text[i])
            j += text[j] == '\\' ? 2 : 1;
        return std::min(j + 1, text.size());
    }
    int depth = 0;
    for (std::size_t j = i; j < text.size(); ++j)
    {
        if (text[j] == '"' || text[j] == '\'')
        {
            j = skip(text, j) - 1;
            continue;
        }
        if (text[j] == '{' || text[j] == '[' || text[j] == '(')
            ++depth;
        else if ((text[j] == '}' || text[j] == ']' || text[j] == ')') && --depth == 0)
            return j + 1;
    }
    return text.size();
}

struct Object
{
    // The type's last name, and as written (perhaps qualified).
    std::string type;
    std::string qualified;
    int line = 0;
    // The object's own property bindings (not those of its children).
    std::map<std::string, std::string> properties;
    std::string body;
};

// Every object declaration ("Type {" with an upper-case type, perhaps
// qualified) with the bindings written directly in its body.
std::vector<Object> objects(const std::string& text)
{
    std::vector<Object> found;
    static const std::regex declaration(R"((^|[^\w.])([A-Z]\w*(\.[A-Z]\w*)*)\s*\{)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator();
         ++it)
    {
        const auto& match = *it;
        Object object;
        object.qualified = match[2];
        const auto dot = object.qualified.rfind('.');
        object.type = object.qualified.substr(dot == std::string::npos ? 0 : dot + 1);
        const auto open = static_cast<std::size_t>(match.position(0) + match.length(0) - 1);
        object.line =
            1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(open), '\n'));
        const auto close = skip(text, open);
        object.body = text.substr(open + 1, close - open - 2);
        // The body's top level: what brackets enclose blanked out (line
        // breaks kept), so that each "name: value" of the body reads as one
        // line here, at the same place as in the body.
        std::string top = object.body;
        for (std::size_t i = 0; i < top.size();)
        {
            const char c = top[i];
            if (c == '{' || c == '[' || c == '(' || c == '"' || c == '\'')
            {
                const auto end = skip(top, i);
                for (std::size_t k = i + 1; k + 1 < end; ++k)
                    if (top[k] != '\n')
                        top[k] = ' ';
                i = end;
                continue;
            }
            ++i;
        }
        // Each statement of the top level ("name: value", perhaps after
        // "readonly" and "property <type>"), read without a regular
        // expression: the blanked runs are long, and std::regex recurses
        // once per character.
        for (std::size_t start = 0; start < top.size();)
        {
            auto end = top.find_first_of(";\n", start);
            if (end == std::string::npos)
                end = top.size();
            std::size_t i = top.find_first_not_of(" \t", start);
            const auto word = [&]
            {
                const auto from = i;
                while (i < end && (std::isalnum(static_cast<unsigned char>(top[i])) || top[i] == '_' ||
                                   top[i] == '.' || top[i] == '<' || top[i] == '>'))
                    ++i;
                return top.substr(from, i - from);
            };
            const auto skip_blanks = [&]
            {
                while (i < end && (top[i] == ' ' || top[i] == '\t'))
                    ++i;
            };
            if (i < end)
            {
                std::string name = word();
                skip_blanks();
                if (name == "readonly")
                {
                    name = word();
                    skip_blanks();
                }
                if (name == "property")
                {
                    word(); // the type
                    skip_blanks();
                    name = word();
                    skip_blanks();
                }
                if (!name.empty() && i < end && top[i] == ':')
                {
                    ++i;
                    skip_blanks();
                    object.properties[name] = object.body.substr(i, end - i);
                }
            }
            start = end + 1;
        }
        found.push_back(std::move(object));
    }
    return found;
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// A text the file itself spells out: one string literal, perhaps in qsTr.
bool literal(const std::string& value)
{
    std::string text = trimmed(value);
    if (text.rfind("qsTr(", 0) == 0 && text.size() > 6 && text.back() == ')')
        text = text.substr(5, text.size() - 6);
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\''))
        return false;
    // One string literal: its closing quote is the text's last character.
    return skip(text, 0) == text.size() && text.back() == text.front();
}

bool has(const Object& object, const std::string& name)
{
    return object.properties.count(name) != 0;
}

std::string value(const Object& object, const std::string& name)
{
    const auto found = object.properties.find(name);
    return found == object.properties.end() ? std::string() : found->second;
}

// What breaks the rule in one object, or "".
std::string problem(const Object& object)
{
    static const std::set<std::string> texts{"Text", "Label"};
    static const std::set<std::string> buttons{
        "AbstractButton", "Button",        "TabButton",      "ToolButton",   "RoundButton", "DelayButton",
        "CheckBox",       "RadioButton",   "Switch",         "MenuItem",     "MenuBarItem", "ItemDelegate",
        "CheckDelegate",  "RadioDelegate", "SwitchDelegate", "SwipeDelegate"};
    const bool shown_text = has(object, "text") && !literal(value(object, "text"));
    if (texts.count(object.type) && shown_text &&
        value(object, "textFormat").find("PlainText") == std::string::npos)
        return object.type + " shows \"" + trimmed(value(object, "text")) +
               "\" without textFormat Text.PlainText";
    if (buttons.count(object.type) && shown_text && !has(object, "contentItem") &&
        value(object, "display").find("IconOnly") == std::string::npos)
        return object.type + " shows \"" + trimmed(value(object, "text")) + "\" without a plain contentItem";
    if (object.type == "ToolTip" && has(object, "text") && !has(object, "contentItem") &&
        object.body.find("contentItem.textFormat = Text.PlainText") == std::string::npos)
        return "ToolTip shows \"" + trimmed(value(object, "text")) + "\" without a plain contentItem";
    if ((object.type == "Dialog" || object.type == "GroupBox") && has(object, "title") &&
        !literal(value(object, "title")) && !has(object, "header") && !has(object, "label"))
        return object.type + " titled \"" + trimmed(value(object, "title")) + "\" without a plain header";
    // Our own combo boxes (controls/theme, MaterialComboBox) bring the plain delegate.
    if (object.qualified == "ComboBox" && has(object, "model") && trimmed(value(object, "model"))[0] != '[' &&
        !has(object, "delegate"))
        return "ComboBox over \"" + trimmed(value(object, "model")) + "\" without a plain delegate";
    return std::string();
}

std::vector<std::string> problems_in(const std::string& text)
{
    std::vector<std::string> found;
    for (const auto& object : objects(without_comments(text)))
        if (const auto p = problem(object); !p.empty())
            found.push_back(std::to_string(object.line) + ": " + p);
    return found;
}

TEST(Plain_text_rule, the_checker_tells_plain_from_markup_forms)
{
    struct Case
    {
        const char* qml;
        std::size_t problems;
    };
    const Case cases[] = {
        {"Label { text: modelData }", 1},
        {"Label { text: modelData; textFormat: Text.PlainText }", 0},
        {"Label {\n  text: \"Fixed\"\n}", 0},
        {"Text { text: qsTr(\"Fixed\") }", 0},
        {"Text { text: a + \"b\"\n textFormat: Text.StyledText }", 1},
        {"TabButton { text: modelData }", 1},
        {"TabButton { text: modelData; contentItem: PlainButtonText {} }", 0},
        {"Controls.MenuItem { text: name\n contentItem: Controls.PlainButtonText { x: 1 } }", 0},
        {"RoundButton { text: tip; display: AbstractButton.IconOnly }", 0},
        {"Button { text: \"Save\"; ToolTip.text: path }", 0},
        {"ToolTip { text: path }", 1},
        {"ToolTip { text: path; Component.onCompleted: contentItem.textFormat = Text.PlainText }", 0},
        {"Dialog { title: \"Connect\" }", 0},
        {"Dialog { title: name }", 1},
        {"ComboBox { model: names }", 1},
        {"ComboBox { model: [\"None\", \"Curve\"] }", 0},
        {"Theme.ComboBox { model: names }", 0},
        {"ComboBox { model: names; delegate: ItemDelegate { text: modelData; contentItem: PlainButtonText {} "
         "} }",
         0},
        // Children are objects of their own; a child's binding is not the parent's.
        {"Item { Label { text: name } }", 1},
        {"Label { text: \"x\"; Label { text: name; textFormat: Text.PlainText } }", 0},
        {"// Label { text: name }\nItem {}", 0},
        {"Label { text: {\n var t = name\n return t\n }\n textFormat: Text.PlainText }", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problems_in(c.qml).size(), c.problems) << c.qml << "\n"
                                                         << ::testing::PrintToString(problems_in(c.qml));
}

TEST(Plain_text_rule, every_scene_of_the_program_follows_it)
{
    const fs::path root(KELDO_TEST_SOURCE_ROOT);
    std::size_t files = 0;
    std::vector<std::string> found;
    for (const auto* folder : {"apps/mwb", "sdk/src/keldo"})
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        {
            if (!entry.is_regular_file() || entry.path().extension() != ".qml")
                continue;
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& p : problems_in(text.str()))
                found.push_back(fs::relative(entry.path(), root).string() + ":" + p);
        }
    EXPECT_GT(files, 50u);
    std::string list;
    for (const auto& p : found)
        list += p + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " places:\n" << list;
}

} // namespace
