// Profile-file primitives over the system's private-profile functions. The
// internal steps report system codes or the services' own; each export
// translates its status by the profile-file family.
#include "ProfileFiles.h"

#include "NamedLock.h"
#include "NoThrow.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <optional>
#include <string>
#include <vector>

namespace velora {
namespace {

constexpr unsigned long kFirstWorkingSize = 1024;
// The longest full path that the system's profile functions take.
constexpr std::size_t kMostPathCharacters = MAX_PATH - 1;
constexpr int kMostAttempts = 5;

// How many characters short of the working size a read's count must be to
// show that nothing was cut: the system leaves room for one terminating zero
// after a value, for two after a key-name list.
constexpr unsigned long kValueMargin = 1;
constexpr unsigned long kKeyListMargin = 2;

// The file that the system's profile functions use for the name, as they
// resolve it: a bare file name lies in the Windows directory, any other name
// is completed from the current directory.
ServiceCode ProfileFilePath(const char* file, std::wstring& path) {
    const std::optional<std::wstring> widened = Widened(file);
    if (!widened)
        return kNoWideForm;
    const std::wstring& name = *widened;
    if (name.find_first_of(L"\\/:") == std::wstring::npos) {
        wchar_t directory[MAX_PATH];
        const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return kPathUnresolved;
        path = std::wstring(directory, length) + L"\\" + name;
        return kSucceeded;
    }
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return ServiceCode{GetLastError()};
    path.assign(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, path.data(), nullptr);
    if (length == 0 || length >= needed)
        return kPathUnresolved;
    path.resize(length);
    return kSucceeded;
}

// Reads the value of `key` (the key-name list for a null key) with a working
// buffer that doubles until the count shows nothing was cut, then hands the
// text and the zero after it to the caller as the buffer protocol says.
ServiceCode ReadProfileText(const char* file, const char* section, const char* key,
                            unsigned long margin, char* buffer, unsigned long capacity,
                            unsigned long* neededLength) {
    unsigned long workingSize = kFirstWorkingSize;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt, workingSize *= 2) {
        std::vector<char> working(workingSize);
        const unsigned long count =
            GetPrivateProfileStringA(section, key, "", working.data(), workingSize, file);
        if (count == 0)
            return kMissingProfileValue;
        if (count == workingSize - margin)
            continue;
        return DeliverText(working.data(), count, buffer, capacity, neededLength);
    }
    return kProfileValueTooLong;
}

// A path longer than the system's profile functions take is refused before
// they see it: past it they answer erratically, success included.
ServiceCode WriteEntryUnderLock(const char* file, const char* section, const char* key,
                                const char* value) {
    std::wstring path;
    ServiceCode code{ProfileFilePath(file, path)};
    if (code != kSucceeded)
        return code;
    if (path.size() > kMostPathCharacters)
        return ServiceCode{ERROR_FILENAME_EXCED_RANGE};
    // One writer per file, named after the file's full path as the file
    // system compares it (letter case aside).
    NamedLock lock;
    code = lock.Acquire(KernelObjectName(L"VeloraProfileFile-", path));
    if (code != kSucceeded)
        return code;
    if (WritePrivateProfileStringA(section, key, value, file))
        return kSucceeded;
    return ServiceCode{GetLastError()};
}

} // namespace

ServiceCode WriteProfileEntry(const char* file, const char* section, const char* key,
                              const char* value) noexcept {
    return RunWithoutThrowing(kOutOfMemory,
                              [&] { return WriteEntryUnderLock(file, section, key, value); });
}

} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLSetIniFileStringValueData(const char* file, const char* section,
                                              const char* key, const char* value) {
    if (!file || !section || !key || !value)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return kProfileFile.Translate(WriteProfileEntry(file, section, key, value));
}

tagVLINTRFCRESULT VLGetIniFileStringValueData(const char* file, const char* section,
                                              const char* key, char* buffer, unsigned long capacity,
                                              unsigned long* neededLength) {
    if (!file || !section || !key)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return RunWithoutThrowing(VLINTRFC_ERR_INI_FILE, [&] {
        return kProfileFileRead.Translate(
            ReadProfileText(file, section, key, kValueMargin, buffer, capacity, neededLength));
    });
}

tagVLINTRFCRESULT VLGetIniFileKeyNames(const char* file, const char* section, char* buffer,
                                       unsigned long capacity, unsigned long* neededLength) {
    if (!file || !section)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return RunWithoutThrowing(VLINTRFC_ERR_INI_FILE, [&] {
        return kProfileFileRead.Translate(ReadProfileText(file, section, nullptr, kKeyListMargin,
                                                          buffer, capacity, neededLength));
    });
}

tagVLINTRFCRESULT VLDeleteIniFileKeyName(const char* file, const char* section, const char* key) {
    if (!file || !section || !key)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return kProfileFile.Translate(WriteProfileEntry(file, section, key, nullptr));
}

tagVLINTRFCRESULT VLDeleteIniFileSectionName(const char* file, const char* section) {
    if (!file || !section)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return kProfileFile.Translate(WriteProfileEntry(file, section, nullptr, nullptr));
}
