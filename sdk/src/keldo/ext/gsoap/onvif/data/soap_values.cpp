#include "keldo/ext/gsoap/onvif/data/soap_values.h"

#include "keldo/log/logger.h"

#include <cstdio>
#include <utility>

namespace keldo::ext::gsoap::onvif::data
{

tt__IntRange* int_range_to_soap(struct soap* soap, const keldo::Interval<std::int32_t>& range)
{
    tt__IntRange* r = soap_new_tt__IntRange(soap);
    r->Min = range.minimum();
    r->Max = range.maximum();
    return r;
}

tt__FloatRange* float_range_to_soap(struct soap* soap, const keldo::Interval<float>& range)
{
    tt__FloatRange* r = soap_new_tt__FloatRange(soap);
    r->Min = range.minimum();
    r->Max = range.maximum();
    return r;
}

tt__DurationRange* duration_range_to_soap(struct soap* soap, const keldo::Interval<std::int64_t>& range)
{
    tt__DurationRange* r = soap_new_tt__DurationRange(soap);
    r->Min = to_soap_duration(range.minimum());
    r->Max = to_soap_duration(range.maximum());
    return r;
}

keldo::Interval<std::int32_t> int_range_from_soap(const tt__IntRange& range)
{
    if (range.Max >= range.Min)
        return keldo::Interval<std::int32_t>::closed(range.Min, range.Max);
    keldo::log::log_message(keldo::log::Severity::Warning,
                            "tt:IntRange has tt::Min " + std::to_string(range.Min) + " greater than tt:Max " +
                                std::to_string(range.Max) + ".");
    return keldo::Interval<std::int32_t>::closed(range.Max, range.Min);
}

keldo::Interval<float> float_range_from_soap(const tt__FloatRange& range)
{
    float min = range.Min;
    float max = range.Max;
    if (!(min <= max))
    {
        char text[160];
        std::snprintf(text, sizeof text, "tt:FloatRange has tt::Min %f greater than tt:Max %f.", min, max);
        keldo::log::log_message(keldo::log::Severity::Warning, text);
        std::swap(min, max);
    }
    return keldo::Interval<float>::closed(min, max);
}

} // namespace keldo::ext::gsoap::onvif::data
