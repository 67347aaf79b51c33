/*
 * Passes pushed items straight to the output signal's subscribers without keeping them, and
 * reports at Debug severity whether the source's transformation tree is empty or offers a
 * transformation.
 */
#include "keldo/lyr/base_type_safe_source.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

namespace keldo::lyr
{

Base_type_safe_source::~Base_type_safe_source() = default;

void Base_type_safe_source::push(const std::shared_ptr<tsf::Data>& data)
{
    output_(data);
}

void Base_type_safe_source::report_transformation() const
{
    const char* text = transformation_tree().empty() ? "No transformation available for source '%s'."
                                                     : "Transformation available for source '%s'.";
    KELDO_LOG(Debug, format(text, source_name()));
}

} // namespace keldo::lyr
