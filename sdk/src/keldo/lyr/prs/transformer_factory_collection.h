// The transformer factories of the loaded extensions, for the presentation
// layer's transformer manager.
#pragma once

#include "keldo/tsf/transformer_factory.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <vector>

namespace keldo::lyr::prs
{

// The factory of every extension that lists "transformer_factory", in the
// extensions' order. An extension that lists it without the interface, or
// whose factory is empty, is logged at Error under "Extension transformer
// manager" and skipped; exceptions of a factory getter reach the caller.
std::vector<std::shared_ptr<tsf::Transformer_factory>>
collect_transformer_factories(const std::vector<std::shared_ptr<xtn::Extension>>& extensions);

} // namespace keldo::lyr::prs
