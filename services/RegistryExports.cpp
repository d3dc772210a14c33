// The exported GUID conversion and registry helpers: each calls its internal
// twin; the registry helpers translate its system code by the general
// registry family.
#include "GuidConversion.h"
#include "NoThrow.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

using namespace velora;

// Thin exported wrappers that keep no state: the conversion's result goes back as it is, while
// registry codes pass through a translator, with the text read using the read family and the
// others the general one.
tagVLINTRFCRESULT VLConvertCLSIDToString(const GUID& guid, char* buffer, unsigned long size) {
    return ConvertCLSIDToString(guid, buffer, size);
}

// A null buffer asks for the size only, whatever the value's type: 4 stored bytes report 5,
// leaving room for an added terminator.
tagVLINTRFCRESULT VLGetRegistryStringValueData(HKEY root, const char* keyPath,
                                               const char* valueName, char* buffer,
                                               unsigned long capacity, unsigned long* neededSize) {
    return kGeneralRegistryRead.Translate(
        GetRegistryStringValueData(root, keyPath, valueName, buffer, capacity, neededSize));
}

// Null text is refused before the key is created, so that failure leaves no empty key behind.
tagVLINTRFCRESULT VLSetRegistryStringValueData(HKEY root, const char* keyPath,
                                               const char* valueName, const char* text) {
    return kGeneralRegistry.Translate(SetRegistryStringValueData(root, keyPath, valueName, text));
}

tagVLINTRFCRESULT VLAddRegistryKey(HKEY root, const char* keyPath) {
    return kGeneralRegistry.Translate(AddRegistryKey(root, keyPath));
}

tagVLINTRFCRESULT VLDeleteRegistryValueName(HKEY root, const char* keyPath, const char* valueName) {
    return kGeneralRegistry.Translate(DeleteRegistryValueName(root, keyPath, valueName));
}

// Subkeys go first, because RegDeleteKeyA refuses a key that still has some; a failure midway
// leaves the tree partly deleted.
tagVLINTRFCRESULT VLDeleteRegistryKey(HKEY root, const char* keyPath) {
    return kGeneralRegistry.Translate(DeleteRegistryKeyTree(root, keyPath));
}

tagVLINTRFCRESULT VLCopyRegistryKey(HKEY sourceRoot, HKEY targetRoot, const char* sourceKeyPath,
                                    const char* targetKeyPath) {
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        return kGeneralRegistry.Translate(
            CopyRegistryKeyTree(sourceRoot, targetRoot, sourceKeyPath, targetKeyPath));
    });
}
