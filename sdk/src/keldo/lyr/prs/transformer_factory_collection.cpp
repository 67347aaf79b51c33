#include "keldo/lyr/prs/transformer_factory_collection.h"

#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/man/capability_managers.h"

namespace keldo::lyr::prs
{

std::vector<std::shared_ptr<tsf::Transformer_factory>>
collect_transformer_factories(const std::vector<std::shared_ptr<xtn::Extension>>& extensions)
{
    return xtn::man::collect_capability_objects<xtn::cap::tsf::Extension_with_transformer_factory>(
        extensions, xtn::cap::names::transformer_factory(), "Extension transformer manager",
        "transformer factory",
        [](xtn::cap::tsf::Extension_with_transformer_factory& owner) { return owner.transformer_factory(); });
}

} // namespace keldo::lyr::prs
