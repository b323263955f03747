/*
 * Brings a UTF-8 name to composed Unicode form (NFC) through ICU. of() hands back its input
 * unchanged when ICU cannot take it (a length beyond int32_t, or ill-formed UTF-8), when it is
 * already NFC, or when normalizing fails; only in the remaining case does it build a new composed
 * string.
 */
#include "platform/ComposedName.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ustring.h>

#include <limits>

namespace tarnwick {

namespace {

bool wellFormed(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A preflight with no buffer and zero capacity: well-formed input reports
    // U_BUFFER_OVERFLOW_ERROR (or success when empty), while an ill-formed byte sequence reports
    // an error such as U_INVALID_CHAR_FOUND.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace

std::string ComposedName::of(const std::string& name)
{
    if (name.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || !wellFormed(name))
        return name;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return name;
    if (nfc->isNormalizedUTF8(name, status) && U_SUCCESS(status))
        return name;
    // Cleared so that a failed check above does not also make the normalization fail.
    status = U_ZERO_ERROR;
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(name.size()));
    nfc->normalizeUTF8(0, name, sink, nullptr, status);
    return U_SUCCESS(status) ? composed : name;
}

}  // namespace tarnwick
