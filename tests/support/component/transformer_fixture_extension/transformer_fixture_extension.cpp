// The test transformer extension keldo_xtn_tsf_fixture: an image to rgba
// transformer by its descriptions, which hands every item on as it came.
#include "keldo/tsf/transformer_extension.h"
#include "keldo/xtn/extension_export.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::test::fixture
{

using keldo::tsf::Description;

namespace
{
// Given to both base constructors below, so the factory and the transformers it creates carry the
// same name.
const char fixture_transformer_name[] = "keldo::test::fixture::image_to_rgba";

// The dot is the property tree's path separator: data_type("image") gives a node "data" with a
// child "type" that holds "image".
Description data_type(const std::string& type)
{
    Description description;
    description.put("data.type", type);
    return description;
}
} // namespace

// push() emits the very pointer it received, so a test can compare items by address. It doesn't
// check that configure() ran first.
class Image_to_rgba final : public keldo::tsf::Transformer
{
  public:
    Image_to_rgba() : Transformer(fixture_transformer_name) {}

    void push(const std::shared_ptr<keldo::tsf::Data>& data) override { emit(data); }
    // Accepts whatever pair it is given, without comparing it to the factory's descriptions. A
    // second call replaces the first pair.
    bool configure(const Description& input, const Description& output) override
    {
        input_ = input;
        output_ = output;
        set_configured(true);
        return true;
    }
    // Both descriptions are empty until configure() has stored a pair.
    Description input_description() const override { return input_; }
    Description output_description() const override { return output_; }

  private:
    Description input_;
    Description output_;
};

// The descriptions here are fixed and need no transformer. Each create() call makes a new,
// unconfigured one that shares no state with earlier ones.
class Factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Factory() : Extension_transformer_factory(fixture_transformer_name) {}

    std::vector<Description> input_descriptions() const override { return {data_type("image")}; }
    std::vector<Description> output_descriptions() const override { return {data_type("rgba")}; }
    std::shared_ptr<keldo::tsf::Transformer> create() override { return std::make_shared<Image_to_rgba>(); }
};

class Extension final : public keldo::tsf::Transformer_extension<Factory>
{
  public:
    Extension() : Transformer_extension("keldo::test::fixture::transformer_extension") {}
};

} // namespace keldo::test::fixture

KELDO_EXTENSION(keldo::test::fixture::Extension)
