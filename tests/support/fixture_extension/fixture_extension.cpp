// The fixture extension: offers "program_options" with one option,
// `fixture-exit-code`, which ends the program with its value. The setting
// "refuse_settings": true makes set_settings throw.
#include "support/fixture_extension/fixture_probe.h"

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options/value_semantic.hpp>

#include <stdexcept>

#ifndef KELDO_FIXTURE_VERSION
// A build can define another number beforehand; any value but 1 switches the exports at the end
// from KELDO_EXTENSION to the hand-written pair.
#define KELDO_FIXTURE_VERSION 1
#endif

namespace keldo::test
{

namespace po = boost::program_options;

// Fixture_probe's getters let a caller read back what set_settings and set_singletons left in the
// object.
class Fixture_extension : public xtn::Extension,
                          public xtn::cap::po::Extension_with_program_options,
                          public Fixture_probe
{
  public:
    Fixture_extension()
    {
#ifndef KELDO_FIXTURE_PLAIN
        // The plain build still inherits the program options interface but does not register the
        // capability.
        add_capability(xtn::cap::names::program_options());
#endif
    }

    void set_singletons(const xtn::Extension_singletons& singletons) override
    {
        xtn::adopt_singletons(singletons);
        singletons_received_ = true;
    }

    std::string name() const override
    {
#ifdef KELDO_FIXTURE_PLAIN
        return "keldo::test::Plain_extension";
#else
        return "keldo::test::Fixture_extension";
#endif
    }

    void set_settings(const boost::property_tree::ptree& settings) override
    {
        // A missing value, or one that does not convert to bool, counts as false. The throw comes
        // before the assignment, so refused settings leave the earlier ones in place.
        if (settings.get("refuse_settings", false))
        {
            throw std::runtime_error("Fixture settings refused.");
        }
        settings_ = settings;
    }

    po::options_description options_description() override
    {
        po::options_description group("Fixture extension", 80, 40);
        group.add_options()("fixture-exit-code", po::value<int>(), "End the program with this exit code.");
        return group;
    }

    std::optional<int> process(const po::variables_map& variables) override
    {
        if (variables.count("fixture-exit-code"))
        {
            // An exit code of 0 comes back as an optional holding 0, distinct from the nullopt of
            // an absent option. The type must match the po::value<int> declared above, or
            // as<int>() throws.
            return variables["fixture-exit-code"].as<int>();
        }
        return std::nullopt;
    }

    boost::property_tree::ptree received_settings() const override
    {
        return settings_;
    }
    bool singletons_received() const override
    {
        return singletons_received_;
    }

  private:
    boost::property_tree::ptree settings_;
    bool singletons_received_ = false;
};

} // namespace keldo::test

#if KELDO_FIXTURE_VERSION == 1 && !defined(KELDO_FIXTURE_WITHOUT_CREATE)
KELDO_EXTENSION(keldo::test::Fixture_extension)
#else
namespace
{
// Reached with version 2, say, which is then reported as 2, or with version 1 when
// create_extension is left out.
std::uint32_t fixture_get_version()
{
    return KELDO_FIXTURE_VERSION;
}
#ifndef KELDO_FIXTURE_WITHOUT_CREATE
keldo::xtn::Extension* fixture_create_extension()
{
    // Nothing here keeps the pointer, so deleting the object falls to the caller.
    return new keldo::test::Fixture_extension();
}
#endif
} // namespace
// The alias exports the function under a plain, unmangled name, although it has internal linkage.
BOOST_DLL_ALIAS(fixture_get_version, get_version)
#ifndef KELDO_FIXTURE_WITHOUT_CREATE
BOOST_DLL_ALIAS(fixture_create_extension, create_extension)
#endif
#endif
