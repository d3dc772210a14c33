// How each family of exported functions turns the ServiceCode of its last
// internal operation into a result code: one table per family, the only
// place where a ServiceCode becomes a tagVLINTRFCRESULT (ServiceCodes.h).
#pragma once

#include "ServiceCodes.h"
#include "velora/VLServices.h"

#include <windows.h>

#include <cstddef>

namespace velora {

struct CodeTranslation {
    ServiceCode code;
    tagVLINTRFCRESULT result;
};

template <std::size_t N> struct ResultFamily {
    CodeTranslation codes[N];
    tagVLINTRFCRESULT otherwise;

    [[nodiscard]] constexpr tagVLINTRFCRESULT Translate(ServiceCode code) const {
        for (const CodeTranslation& entry : codes)
            if (entry.code == code)
                return entry.result;
        return otherwise;
    }
};

// Registry primitives, registration and unregistration.
inline constexpr ResultFamily<9> kGeneralRegistry{{{kSucceeded, VLINTRFC_OK},
                                                   {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
                                                   {kValueNameTooLong, VLINTRFC_ERR_REGISTRY},
                                                   {kNoText, VLINTRFC_ERR_REGISTRY},
                                                   {kDataTooLong, VLINTRFC_ERR_REGISTRY},
                                                   {kPathNamesTheRoot, VLINTRFC_ERR_REGISTRY},
                                                   {kTreeTooDeep, VLINTRFC_ERR_REGISTRY},
                                                   {kTargetInsideSource, VLINTRFC_ERR_REGISTRY},
                                                   {kNoWideForm, VLINTRFC_ERR_REGISTRY}},
                                                  VLINTRFC_ERR_REGISTRY};

// Registry reads into a caller's buffer, which report a too-small buffer.
inline constexpr ResultFamily<6> kGeneralRegistryRead{{{kSucceeded, VLINTRFC_OK},
                                                       {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
                                                       {kMoreData, VLINTRFC_ERR_BUFFER_TOO_SMALL},
                                                       {kValueNameTooLong, VLINTRFC_ERR_REGISTRY},
                                                       {kNotAString, VLINTRFC_ERR_REGISTRY},
                                                       {kNoMatch, VLINTRFC_ERR_REGISTRY}},
                                                      VLINTRFC_ERR_REGISTRY};

// Handing a built key path to a caller's buffer.
inline constexpr ResultFamily<2> kLengthQuery{
    {{kSucceeded, VLINTRFC_OK}, {kMoreData, VLINTRFC_ERR_BUFFER_TOO_SMALL}},
    VLINTRFC_ERR_BUFFER_TOO_SMALL};

// Reading a registered component's friendly name.
inline constexpr ResultFamily<4> kComponentLookup{{{kSucceeded, VLINTRFC_OK},
                                                   {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
                                                   {kMoreData, VLINTRFC_ERR_BUFFER_TOO_SMALL},
                                                   {kNotAString, VLINTRFC_ERR_NOT_FOUND}},
                                                  VLINTRFC_ERR_NOT_FOUND};

// Listing the components of a category: every failure is "not found".
inline constexpr ResultFamily<1> kEnumeration{{{kSucceeded, VLINTRFC_OK}}, VLINTRFC_ERR_NOT_FOUND};

// Reading the "File" value of the component to instantiate: a name too long
// for the library file buffer is a component not found.
inline constexpr ResultFamily<4> kComponentFileLookup{{{kSucceeded, VLINTRFC_OK},
                                                       {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
                                                       {kMoreData, VLINTRFC_ERR_NOT_FOUND},
                                                       {kNotAString, VLINTRFC_ERR_NOT_FOUND}},
                                                      VLINTRFC_ERR_NOT_FOUND};

// Profile-file writes and deletions.
inline constexpr ResultFamily<5> kProfileFile{
    {{kSucceeded, VLINTRFC_OK},
     {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
     {ServiceCode{ERROR_INVALID_PARAMETER}, VLINTRFC_ERR_INVALID_ARGUMENT},
     {kNoWideForm, VLINTRFC_ERR_INI_FILE},
     {kPathUnresolved, VLINTRFC_ERR_INI_FILE}},
    VLINTRFC_ERR_INI_FILE};

// Profile-file reads into a caller's buffer, which report a too-small buffer.
inline constexpr ResultFamily<6> kProfileFileRead{
    {{kSucceeded, VLINTRFC_OK},
     {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
     {ServiceCode{ERROR_INVALID_PARAMETER}, VLINTRFC_ERR_INVALID_ARGUMENT},
     {kMoreData, VLINTRFC_ERR_BUFFER_TOO_SMALL},
     {kMissingProfileValue, VLINTRFC_ERR_INI_FILE},
     {kProfileValueTooLong, VLINTRFC_ERR_INI_FILE}},
    VLINTRFC_ERR_INI_FILE};

// Listing the values or subkeys of a key: the end of the list is "not found";
// a name without an ANSI form is reported as such, whether the services or
// the system found it so.
inline constexpr ResultFamily<7> kRegistryListing{
    {{kSucceeded, VLINTRFC_OK},
     {kAccessDenied, VLINTRFC_ERR_ACCESS_DENIED},
     {kMoreData, VLINTRFC_ERR_BUFFER_TOO_SMALL},
     {kNoMoreItems, VLINTRFC_ERR_NOT_FOUND},
     {ServiceCode{ERROR_NO_UNICODE_TRANSLATION}, VLINTRFC_ERR_NOT_ANSI_NAME},
     {kNoAnsiForm, VLINTRFC_ERR_NOT_ANSI_NAME},
     {kNameKeptGrowing, VLINTRFC_ERR_REGISTRY}},
    VLINTRFC_ERR_REGISTRY};

} // namespace velora
