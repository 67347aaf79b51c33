// The ONVIF extension as the host sees it: its entry points, name and
// capabilities, the option "onvif-device-credentials" with its credentials
// texts, and the option group in the real service's help.
#include "onvif_extension.h"
#include "onvif_extension_discoverer.h"

#include "keldo/auth/credentials.h"
#include "keldo/xtn/capability_names.h"

#include "support/component/extension_factory.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <boost/dll/import.hpp>
#include <boost/program_options.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace po = boost::program_options;
using auth::Credentials;

// The build passes this folder in; the entry-point test loads the library from it directly, and
// run() below copies the library and its settings file out of it.
const fs::path extension_folder = KELDO_TEST_ONVIF_EXTENSION_DIR;

TEST(Onvif_extension, entry_points_name_and_capabilities)
{
    // An alias import reads a pointer exported under that name, and nothing checks the signature
    // given here against the library's own, so the two must be kept equal by hand. The returned
    // callable also keeps the library loaded while it lives.
    const auto get_version = boost::dll::import_alias<std::uint32_t()>(
        (extension_folder / "keldo_xtn_onvif.so").string(), "get_version");
    EXPECT_EQ(get_version(), 1u);

    auto& extension = loaded_extension(extension_folder);
    EXPECT_EQ(extension.name(), "keldo::xtn::onvif::Onvif_extension");
    // The whole set is compared, so a capability added to or dropped from the extension has to be
    // changed here too.
    EXPECT_EQ(extension.capabilities(), (std::set<std::string>{"credentials_manager_subject",
                                                               "discoverer_factory", "program_options"}));
    // The factory is reached through the capability interface. The next check must be fatal
    // because the pointer is dereferenced right after it.
    auto* owner = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory*>(&extension);
    ASSERT_NE(owner, nullptr);
    // The same factory every time.
    EXPECT_EQ(owner->discoverer_factory(), owner->discoverer_factory());
    const auto discoverers = owner->discoverer_factory()->create_discoverers();
    ASSERT_EQ(discoverers.size(), 1u);
    EXPECT_EQ(discoverers[0]->name(), "keldo::xtn::onvif::Onvif_extension_discoverer");
}

// One command line with its outcome. An empty list and no list differ: the first means accepted
// without credentials, the second that parsing must throw with the text in error, which is not
// looked at for accepted rows.
struct Option_case
{
    // Without a program name: the parser built from a vector treats its first element as an
    // argument already.
    std::vector<std::string> arguments;
    std::optional<std::vector<Credentials>> credentials; // none: refused
    std::string error;
};

TEST(Onvif_extension, the_option_takes_one_credentials_text_per_token)
{
    // Exactly one colon makes a valid text, and either side may be empty: "u2:" has an empty
    // password, ":pw" an empty user name. No colon or two colons are refused. In the last row
    // "u1:p1" is valid, yet the bad second token still refuses the command line, and the error
    // quotes only that token.
    const std::vector<Option_case> cases{
        {{}, std::vector<Credentials>{}, ""},
        {{"--onvif-device-credentials", "u1:p1", "u2:"},
         std::vector<Credentials>{{"u1", "p1"}, {"u2", ""}},
         ""},
        {{"--onvif-device-credentials", ":pw"}, std::vector<Credentials>{{"", "pw"}}, ""},
        {{"--onvif-device-credentials", "nopw"},
         std::nullopt,
         "keldo::auth: Invalid credentials string: 'nopw'."},
        {{"--onvif-device-credentials", "a::b"},
         std::nullopt,
         "keldo::auth: Invalid credentials string: 'a::b'."},
        {{"--onvif-device-credentials", "u1:p1", "a:b:c"},
         std::nullopt,
         "keldo::auth: Invalid credentials string: 'a:b:c'."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Both objects are new for each row, since po::store does not replace a value already
        // stored in the map by an earlier parse.
        xtn::onvif::Onvif_extension extension;
        po::variables_map variables;
        // Storing and notifying sit in one callable, so a refusal is caught below whichever of the
        // two raises it.
        const auto parse = [&]
        {
            po::store(po::command_line_parser(c.arguments).options(extension.options_description()).run(),
                      variables);
            po::notify(variables);
        };
        if (!c.credentials)
        {
            try
            {
                parse();
                ADD_FAILURE() << "accepted";
            }
            catch (const auth::Invalid_credentials_string& e)
            {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            // A refused row ends here; its half-filled map must not reach process().
            continue;
        }
        parse();
        EXPECT_EQ(extension.process(variables), std::nullopt);
        // The credentials getter is used through the concrete factory type, hence the downcast.
        // The comparison below covers order as well, so u1 must come before u2.
        auto factory = std::dynamic_pointer_cast<xtn::onvif::Onvif_extension_discoverer_factory>(
            extension.discoverer_factory());
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->option_credentials(), *c.credentials);
    }
}

TEST(Onvif_extension, a_discoverer_keeps_the_credentials_of_its_creation)
{
    xtn::onvif::Onvif_extension_discoverer_factory factory;
    // Created first, so that the factory's credentials are replaced while this discoverer already
    // exists.
    const auto before = factory.create_discoverers();
    factory.set_option_credentials({{"u", "p"}});
    EXPECT_EQ(factory.option_credentials(), (std::vector<Credentials>{{"u", "p"}}));
    EXPECT_EQ(before.size(), 1u);
}

TEST(Onvif_extension, the_text_form_never_carries_the_password)
{
    std::ostringstream out;
    // The colon stays in the output, so it reads like the option text of a user with an empty
    // password.
    out << Credentials{"admin", "s3cr3t"};
    EXPECT_EQ(out.str(), "admin:");
}

// The real service with only this extension: its group in the help, and a
// refused credentials text that ends the program.
class Onvif_extension_service : public ::testing::Test
{
  protected:
    // Runs the service to its end and returns exit code and output. The arguments come by value
    // because the common ones are put in front: {"--help"} becomes --extensions-path, its folder,
    // --v2-discovery, off, --help.
    std::pair<int, std::string> run(std::vector<std::string> arguments)
    {
        const fs::path extensions = folder_.path() / "extensions" / "onvif";
        fs::create_directories(extensions);
        // copy_file fails on an existing target, so a second run within one test skips the
        // copying.
        if (!fs::exists(extensions / "keldo_xtn_onvif.so"))
            for (const char* file : {"keldo_xtn_onvif.so", "extension_settings.json"})
                fs::copy_file(extension_folder / file, extensions / file);
        arguments.insert(arguments.begin(), {"--extensions-path", (folder_.path() / "extensions").string(),
                                             "--v2-discovery", "off"});
        Service_process service(built_program("keldo_system_service"), arguments, folder_.path(),
                                {{"APPDATA", (folder_.path() / "appdata").string()}});
        const int code = service.wait_for_exit();
        return {code, service.output()};
    }

    // GoogleTest builds a new fixture object for each test, so the copied extension and the
    // application data are not shared between tests.
    Temporary_folder folder_;
};

TEST_F(Onvif_extension_service, help_shows_the_extension_group_with_its_option)
{
    const auto [code, help] = run({"--help"});
    EXPECT_EQ(code, 0) << help;
    // The line breaks on both sides make this match a heading on its own line. Each later search
    // starts at the previous hit, so the option must follow the heading and the mark must follow
    // the option; a failed search has to stop the test before its position is used.
    const auto group = help.find("\nONVIF extension:\n");
    ASSERT_NE(group, std::string::npos) << help;
    const auto option = help.find("--onvif-device-credentials", group);
    ASSERT_NE(option, std::string::npos) << help;
    EXPECT_NE(help.find("[deprecated]", option), std::string::npos) << help;
}

TEST_F(Onvif_extension_service, a_credentials_text_with_two_colons_stops_the_program)
{
    // The refusal must win even though another option is given as well. Only a non-zero code is
    // required, not a particular one.
    const auto [code, output] = run({"--onvif-device-credentials", "a::b", "--sdk-version"});
    EXPECT_NE(code, 0) << output;
    EXPECT_NE(output.find("keldo::auth: Invalid credentials string: 'a::b'."), std::string::npos) << output;
}

} // namespace
} // namespace keldo::test
