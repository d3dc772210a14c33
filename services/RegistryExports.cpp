// The exported GUID conversion and registry helpers: each calls its internal
// twin; the registry helpers translate its system code by the general
// registry family.
#include "RegistryOps.h"
#include "ResultTranslation.h"

using velora::kGeneralRegistry;
using velora::kGeneralRegistryRead;

tagVLINTRFCRESULT VLConvertCLSIDToString(const GUID& guid, char* buffer, unsigned long size) {
    return velora::ConvertCLSIDToString(guid, buffer, size);
}

tagVLINTRFCRESULT VLGetRegistryStringValueData(HKEY root, const char* keyPath,
                                               const char* valueName, char* buffer,
                                               unsigned long capacity, unsigned long* neededSize) {
    return kGeneralRegistryRead.Translate(
        velora::GetRegistryStringValueData(root, keyPath, valueName, buffer, capacity, neededSize));
}

tagVLINTRFCRESULT VLSetRegistryStringValueData(HKEY root, const char* keyPath,
                                               const char* valueName, const char* text) {
    return kGeneralRegistry.Translate(
        velora::SetRegistryStringValueData(root, keyPath, valueName, text));
}

tagVLINTRFCRESULT VLAddRegistryKey(HKEY root, const char* keyPath) {
    return kGeneralRegistry.Translate(velora::AddRegistryKey(root, keyPath));
}

tagVLINTRFCRESULT VLDeleteRegistryValueName(HKEY root, const char* keyPath, const char* valueName) {
    return kGeneralRegistry.Translate(velora::DeleteRegistryValueName(root, keyPath, valueName));
}

tagVLINTRFCRESULT VLDeleteRegistryKey(HKEY root, const char* keyPath) {
    return kGeneralRegistry.Translate(velora::DeleteRegistryKeyTree(root, keyPath));
}

tagVLINTRFCRESULT VLCopyRegistryKey(HKEY sourceRoot, HKEY targetRoot, const char* sourceKeyPath,
                                    const char* targetKeyPath) {
    return kGeneralRegistry.Translate(
        velora::CopyRegistryKeyTree(sourceRoot, targetRoot, sourceKeyPath, targetKeyPath));
}
