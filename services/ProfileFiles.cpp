// Profile-file primitives over the system's private-profile functions. The
// internal steps report system codes; each export translates its status by the
// profile-file family.
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <memory>

namespace velora {
namespace {

constexpr unsigned long kFirstWorkingSize = 1024;
constexpr int kMostAttempts = 5;

// How many characters short of the working size a read's count must be to
// show that nothing was cut: the system leaves room for one terminating zero
// after a value, for two after a key-name list.
constexpr unsigned long kValueMargin = 1;
constexpr unsigned long kKeyListMargin = 2;

LONG WriteProfileEntry(const char* file, const char* section, const char* key, const char* value) {
    if (WritePrivateProfileStringA(section, key, value, file))
        return ERROR_SUCCESS;
    return static_cast<LONG>(GetLastError());
}

// Reads the value of `key` (the key-name list for a null key) with a working
// buffer that doubles until the count shows nothing was cut, then hands the
// text and the zero after it to the caller as the buffer protocol says.
LONG ReadProfileText(const char* file, const char* section, const char* key, unsigned long margin,
                     char* buffer, unsigned long capacity, unsigned long* neededLength) {
    unsigned long workingSize = kFirstWorkingSize;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt, workingSize *= 2) {
        const std::unique_ptr<char[]> working = AllocateBuffer<char>(workingSize);
        if (!working)
            return ERROR_NOT_ENOUGH_MEMORY;
        const unsigned long count =
            GetPrivateProfileStringA(section, key, "", working.get(), workingSize, file);
        if (count == 0)
            return ERROR_BADDB;
        if (count == workingSize - margin)
            continue;
        return DeliverText(working.get(), count, buffer, capacity, neededLength);
    }
    return ERROR_BADDB;
}

} // namespace
} // namespace velora

using velora::kProfileFile;
using velora::kProfileFileRead;

tagVLINTRFCRESULT VLSetIniFileStringValueData(const char* file, const char* section,
                                              const char* key, const char* value) {
    if (!file || !section || !key || !value)
        return kProfileFile.Translate(ERROR_INVALID_PARAMETER);
    return kProfileFile.Translate(velora::WriteProfileEntry(file, section, key, value));
}

tagVLINTRFCRESULT VLGetIniFileStringValueData(const char* file, const char* section,
                                              const char* key, char* buffer, unsigned long capacity,
                                              unsigned long* neededLength) {
    if (!file || !section || !key)
        return kProfileFileRead.Translate(ERROR_INVALID_PARAMETER);
    return kProfileFileRead.Translate(velora::ReadProfileText(
        file, section, key, velora::kValueMargin, buffer, capacity, neededLength));
}

tagVLINTRFCRESULT VLGetIniFileKeyNames(const char* file, const char* section, char* buffer,
                                       unsigned long capacity, unsigned long* neededLength) {
    if (!file || !section)
        return kProfileFileRead.Translate(ERROR_INVALID_PARAMETER);
    return kProfileFileRead.Translate(velora::ReadProfileText(
        file, section, nullptr, velora::kKeyListMargin, buffer, capacity, neededLength));
}

tagVLINTRFCRESULT VLDeleteIniFileKeyName(const char* file, const char* section, const char* key) {
    if (!file || !section || !key)
        return kProfileFile.Translate(ERROR_INVALID_PARAMETER);
    return kProfileFile.Translate(velora::WriteProfileEntry(file, section, key, nullptr));
}

tagVLINTRFCRESULT VLDeleteIniFileSectionName(const char* file, const char* section) {
    if (!file || !section)
        return kProfileFile.Translate(ERROR_INVALID_PARAMETER);
    return kProfileFile.Translate(velora::WriteProfileEntry(file, section, nullptr, nullptr));
}
