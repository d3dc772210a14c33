// The component services library: the component registry below
// "SOFTWARE\Velora\Component Installed\" and the registry helpers it is built
// on. Every function returns a tagVLINTRFCRESULT, never throws and shows no
// message. Texts are zero-terminated ANSI texts. The designs that span
// several functions are written down once, in docs/: what is locked across
// processes (locking.md), the object ID maps' reconciliation
// (reconciliation.md), the read cache (caching.md), the unload pass
// (unloading.md) and what allocates (allocation.md).
//
// Buffer protocol of the functions that return a text into a caller's buffer:
// a null buffer asks for the needed size and succeeds; a buffer that is too
// small gives VLINTRFC_ERR_BUFFER_TOO_SMALL with the needed size stored; a
// successful copy leaves the size receiver unwritten. A null size receiver is
// never written.
//
// Read cache: the component lookups, the property reads and the object
// identifiers keep what they read in the process and answer from it while the
// registry's change notification proves it current; a read that begins after
// a change returned, in any process, sees the change. Each function's
// comment says what it keeps. docs/caching.md gives the design and bounds.
#pragma once

#include "velora/MoxEncApi.h"

#include <windows.h>

typedef enum tagVLINTRFCRESULT {
    VLINTRFC_OK = 0,
    VLINTRFC_ERR_LOAD_LIBRARY = 1,
    VLINTRFC_ERR_NO_CLASS_OBJECT_EXPORT = 2,
    VLINTRFC_ERR_GET_CLASS_OBJECT = 3,
    VLINTRFC_ERR_CREATE_INSTANCE = 4,
    // A component lookup or a category enumeration failed.
    VLINTRFC_ERR_NOT_FOUND = 5,
    // The component GUID cannot be turned into its GUID text.
    VLINTRFC_ERR_BAD_COMPONENT_ID = 6,
    // A text cannot be parsed as a GUID; returned by no exported function.
    VLINTRFC_ERR_BAD_ID_STRING = 7,
    VLINTRFC_ERR_BAD_OBJECT_ID = 8,
    VLINTRFC_ERR_BUFFER_TOO_SMALL = 10,
    // A required argument is null or empty, a module handle names no module,
    // or a text is too long for the fixed key-path or file-name buffers.
    VLINTRFC_ERR_INVALID_ARGUMENT = 12,
    // Any other registry failure: a key that cannot be created, opened or
    // deleted, a value that cannot be written, read or deleted (missing keys
    // and values included), an invalid copy.
    VLINTRFC_ERR_REGISTRY = 13,
    VLINTRFC_ERR_ACCESS_DENIED = 14,
    VLINTRFC_ERR_INI_FILE = 15,
    // A registry entry's name holds characters that the ANSI code page cannot
    // represent, so no ANSI text names (or opens) it; returned by the listing
    // functions VLEnumRegistryValueName and VLEnumRegistrySubKeyName only.
    VLINTRFC_ERR_NOT_ANSI_NAME = 16,
} VLINTRFCRESULT;
// Results cross module boundaries as 32-bit values in both architectures.
static_assert(sizeof(tagVLINTRFCRESULT) == 4);

// The environment variable that keeps the read cache off while it holds a
// non-empty value other than "0". The cache cannot see a redirection of
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER made by RegOverridePredefKey inside
// the process: a process that redirects one after its first service call sets
// the variable first. One redirected before the cache's first read turns the
// cache off for the process by itself.
#define VL_REGISTRY_CACHE_OFF_VARIABLE "VELORA_REGISTRY_CACHE_OFF"

// Value type of the typed registry operations and the property functions.
typedef enum tagVLVALUETYPE {
    VLVALUETYPE_UNKNOWN = -1, // REG_NONE when written; any other type when read
    VLVALUETYPE_BINARY = 0,   // REG_BINARY
    VLVALUETYPE_DWORD = 1,    // REG_DWORD
    VLVALUETYPE_STRING = 2,   // REG_SZ
} VLVALUETYPE;
static_assert(sizeof(tagVLVALUETYPE) == 4);

// Writes the GUID's 38-character braced upper-case text into the buffer, at
// most `size` bytes: 39 or more give the text and its terminating zero, fewer
// give the text cut short and unterminated. 0 or VLINTRFC_ERR_BAD_COMPONENT_ID.
VELORA_MODULE_API tagVLINTRFCRESULT VLConvertCLSIDToString(const GUID& guid, char* buffer,
                                                           unsigned long size);

// Registry helpers on any root (a predefined key or a key the caller holds
// open). A null value name addresses the key's default value; a value name
// longer than the registry's 16,383 characters gives VLINTRFC_ERR_REGISTRY
// before any key is opened or created. Results: 0, VLINTRFC_ERR_REGISTRY,
// VLINTRFC_ERR_ACCESS_DENIED, and where stated VLINTRFC_ERR_BUFFER_TOO_SMALL.

// Reads a REG_SZ value. The needed size is the stored size plus one, so a
// buffer of the size that a null-buffer call reported always suffices. The
// text always comes back zero-terminated: a stored text that lacks its
// terminator and fills the buffer exactly gives VLINTRFC_ERR_BUFFER_TOO_SMALL.
// A value of another type gives VLINTRFC_ERR_REGISTRY with a buffer (and its
// size plus one with a null buffer); a missing key or value gives
// VLINTRFC_ERR_REGISTRY. VLINTRFC_ERR_BUFFER_TOO_SMALL concerns the value
// alone and always comes with the needed size stored: a key path that the
// system cannot take (an ANSI path over 260 characters under Wine) gives
// VLINTRFC_ERR_REGISTRY.
VELORA_MODULE_API tagVLINTRFCRESULT VLGetRegistryStringValueData(HKEY root, const char* keyPath,
                                                                 const char* valueName,
                                                                 char* buffer,
                                                                 unsigned long capacity,
                                                                 unsigned long* neededSize);
// Writes a REG_SZ value with its terminating zero, creating every missing key
// of the path. A null text, or a value name over 16,383 characters, gives
// VLINTRFC_ERR_REGISTRY and creates nothing.
VELORA_MODULE_API tagVLINTRFCRESULT VLSetRegistryStringValueData(HKEY root, const char* keyPath,
                                                                 const char* valueName,
                                                                 const char* text);
VELORA_MODULE_API tagVLINTRFCRESULT VLAddRegistryKey(HKEY root, const char* keyPath);
// Deletes one value. A missing key or value, or a value name over 16,383
// characters (nothing deleted), gives VLINTRFC_ERR_REGISTRY.
VELORA_MODULE_API tagVLINTRFCRESULT VLDeleteRegistryValueName(HKEY root, const char* keyPath,
                                                              const char* valueName);
// Deletes the key with all its subkeys and values. A path that names the root
// itself (null, empty, or separators only such as "\" or "\\") gives
// VLINTRFC_ERR_REGISTRY and touches nothing, on predefined and handle roots.
VELORA_MODULE_API tagVLINTRFCRESULT VLDeleteRegistryKey(HKEY root, const char* keyPath);
// Merges the source key's subkeys and values into the target key, creating
// it: what the source lacks stays, values of the same name are replaced.
// Names and data are copied exactly (a text without its terminator stays so;
// names outside the ANSI code page survive). A null path names the root.
// Nesting is judged on the keys, not on their paths' spelling (case, doubled
// or trailing separators, a handle and a predefined root for one key).
// VLINTRFC_ERR_REGISTRY: a target inside its source (before anything is
// created), a source deeper than the registry's 512 levels, an enumeration
// that fails otherwise than by the list's end (a key denied, deleted or
// changed meanwhile; or VLINTRFC_ERR_ACCESS_DENIED), memory that runs out.
// A target that is the source is left as it is (created if missing), with
// VLINTRFC_OK; a missing source leaves an empty target key. A failed copy
// leaves what it copied before.
VELORA_MODULE_API tagVLINTRFCRESULT VLCopyRegistryKey(HKEY sourceRoot, HKEY targetRoot,
                                                      const char* sourceKeyPath,
                                                      const char* targetKeyPath);

// Names the value or subkey at `index` (0, 1, 2 ... in the system's order;
// the default value has the empty name) of root\keyPath, for programs that
// show the component registry. Buffer protocol; the needed size is the
// name's length plus one. A name that grew between the key's size query and
// its reading is read again. Results: 0, VLINTRFC_ERR_NOT_FOUND (only the
// end of the list), VLINTRFC_ERR_BUFFER_TOO_SMALL, VLINTRFC_ERR_ACCESS_DENIED,
// VLINTRFC_ERR_REGISTRY (a missing key, any other failed enumeration, memory
// that runs out), VLINTRFC_ERR_NOT_ANSI_NAME for a name the ANSI code page
// cannot represent (nothing written, no size stored; the list goes on at the
// next index).
VELORA_MODULE_API tagVLINTRFCRESULT VLEnumRegistryValueName(HKEY root, const char* keyPath,
                                                            unsigned long index, char* buffer,
                                                            unsigned long capacity,
                                                            unsigned long* neededSize);
VELORA_MODULE_API tagVLINTRFCRESULT VLEnumRegistrySubKeyName(HKEY root, const char* keyPath,
                                                             unsigned long index, char* buffer,
                                                             unsigned long capacity,
                                                             unsigned long* neededSize);
// Typed read of any value: *size receives the value's size on success and
// when the buffer is too small (a null buffer asks for the size only), *type
// its tagVLVALUETYPE only on success with a buffer. `size` must not be null.
// Results: 0, VLINTRFC_ERR_BUFFER_TOO_SMALL, VLINTRFC_ERR_ACCESS_DENIED,
// VLINTRFC_ERR_REGISTRY (a missing key or value included), and
// VLINTRFC_ERR_INVALID_ARGUMENT for a null size receiver.
VELORA_MODULE_API tagVLINTRFCRESULT VLRetrieveRegistryValueData(
    HKEY root, const char* keyPath, const char* valueName, tagVLVALUETYPE* type,
    unsigned char* data, unsigned long capacity, unsigned long* size);

// Component registration below HKEY_LOCAL_MACHINE. A category name, when
// given, must be non-empty and at most VL_MAX_CATEGORY_NAME characters (the
// longest that fits a 1023-character category entry path); otherwise
// VLINTRFC_ERR_INVALID_ARGUMENT, before anything is touched. No lock, no
// state, no allocation (locking.md, allocation.md): a registration or
// unregistration is several registry writes, and another caller may see a
// component key without its "File" or category entry.
inline constexpr unsigned long VL_MAX_CATEGORY_NAME = 939;

// Writes the component key (default value: the friendly name; "File": the
// module's full file name) and, with a category, the category entry.
// VLINTRFC_ERR_INVALID_ARGUMENT, nothing written: a null module handle, one
// that names no loaded module, a module file name over 259 characters, a bad
// category name. A null friendly name gives VLINTRFC_ERR_REGISTRY and creates
// no key. Also VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_REGISTRY,
// VLINTRFC_ERR_ACCESS_DENIED. A failure after the first write leaves the
// writes before it (the component key, possibly without its friendly name or
// "File"; or the whole key without its category entry, possibly an entry key
// without its value); registering again completes it.
VELORA_MODULE_API tagVLINTRFCRESULT VLRegisterServer(HINSTANCE module, const GUID& component,
                                                     const char* friendlyName, const char* category,
                                                     const char* unused1, const char* unused2);
// Deletes the component key with everything below it, then the category entry
// if a category is given. A component that is not registered gives
// VLINTRFC_ERR_REGISTRY; a category entry left without its component key
// (by an unregistration that ended between its two deletions) is removed all
// the same. A failure after the component key went leaves the category entry;
// unregistering again removes it.
VELORA_MODULE_API tagVLINTRFCRESULT VLUnregisterServer(const GUID& component, const char* category,
                                                       const char* unused1, const char* unused2);
// Lists the components of a category. With a null array, stores their number;
// otherwise reads the array's capacity from *count, stores up to that many
// GUIDs (a too-small array is not an error) and their number. A category entry
// whose name is no GUID text (38 characters, braced; never looked up as a
// program name) counts and gives GUID_NULL. The category key's class text is
// not read. A null, empty or too long category name, or a null count receiver,
// gives VLINTRFC_ERR_INVALID_ARGUMENT; every other failure
// VLINTRFC_ERR_NOT_FOUND. With an array, the category key is walked again
// when it changed during the walk (subkey count or last-write time), eight
// walks at most: a success holds no GUID twice and leaves out no entry that
// was there throughout; a key that never held still, or a walk that ran
// short, gives VLINTRFC_ERR_NOT_FOUND. The count of a null-array call may be
// out of date by the fill call: allow some room or call again.
// Cached: the category's members, from a walk the key saw unchanged; a
// registration or unregistration that returned before the call is listed.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLEnumComponents(const char* category, GUID* components,
                                                     unsigned long* count);
// Reads the friendly name; the needed size is the stored size plus one. A
// default value that is not REG_SZ gives VLINTRFC_ERR_NOT_FOUND with a buffer,
// while a null-buffer call reports its size plus one and succeeds. Results: 0,
// VLINTRFC_ERR_NOT_FOUND, VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_BUFFER_TOO_SMALL,
// VLINTRFC_ERR_ACCESS_DENIED.
// Cached: the friendly name, from the second read of a component on; a
// change that returned before the call, in any process, is seen.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLGetComponentFriendlyName(const GUID& component, char* buffer,
                                                               unsigned long capacity,
                                                               unsigned long* neededSize);
// Gives "SOFTWARE\Velora\Component Installed\" + GUID text, registered or not;
// the needed length includes the terminating zero. Results: 0,
// VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_BUFFER_TOO_SMALL.
VELORA_MODULE_API tagVLINTRFCRESULT VLQueryRegistrySubKeyNameForComponent(
    const GUID& component, char* buffer, unsigned long capacity, unsigned long* neededLength);

// Direct instantiation of a registered component from the library file that
// its "File" value names, without the system's class registration. Both
// functions may be called from any thread, also from a library's
// "DllCanUnloadNow" or DllMain; the list of loaded libraries and the pass
// that frees them are described in unloading.md. The caller initialises COM
// where its objects need it and calls VLFreeUnusedLibraries itself.

// Loads the library, asks its "DllGetClassObject" for the component's class
// factory and lets the factory create the object with the outer unknown and
// the interface given. The class context is not used: the object is always
// created in process. On success the library stays loaded and is listed for
// VLFreeUnusedLibraries, one entry per success; on every failure it has been
// freed again and the receiver holds null (or, after the factory failed, what
// the factory left in it). What a failed call leaves in a receiver is never
// released or called through. Results:
// VLINTRFC_ERR_INVALID_ARGUMENT: null object receiver; nothing is loaded.
// VLINTRFC_ERR_NOT_FOUND: the component, or its REG_SZ "File" value of at
//   most 260 bytes with its terminating zero, is not registered.
// VLINTRFC_ERR_LOAD_LIBRARY: the file cannot be loaded.
// VLINTRFC_ERR_NO_CLASS_OBJECT_EXPORT: the library has no "DllGetClassObject".
// VLINTRFC_ERR_GET_CLASS_OBJECT: "DllGetClassObject" failed, or reported
//   success without a factory.
// VLINTRFC_ERR_CREATE_INSTANCE: the factory failed to create the object.
// Also VLINTRFC_ERR_BAD_COMPONENT_ID and VLINTRFC_ERR_ACCESS_DENIED, and
// VLINTRFC_ERR_LOAD_LIBRARY when memory runs out (nothing is loaded then: a
// success is always listed).
VELORA_MODULE_API tagVLINTRFCRESULT VLCreateInstance(const GUID& component, IUnknown* outer,
                                                     unsigned long classContext,
                                                     const GUID& interfaceId, void** object);
// One pass over the libraries that VLCreateInstance keeps loaded: each one
// that answers S_OK to "DllCanUnloadNow" twice, 100 ms apart, is freed once
// and its entry removed (unloading.md). Allocates nothing.
VELORA_MODULE_API void VLFreeUnusedLibraries();

// Property values of components and of their objects. A component property
// lives in the component key below HKEY_LOCAL_MACHINE. An object property
// lives in "Object\<object GUID text>\User Settings\<client name>" below the
// component key, under HKEY_CURRENT_USER when the per-user flag is nonzero,
// else under HKEY_LOCAL_MACHINE; an empty client name stands for
// "Default Client". Data are stored and read as the bytes given, nothing
// added (no terminating zero for VLVALUETYPE_STRING). Every missing key along
// the path is created by a save. A retrieve stores the value's size in
// *size on success and when the buffer is too small (a null buffer asks for
// the size only), and the stored type in *type only on success with a buffer.
// A VLVALUETYPE_STRING value saved without a terminator reports its stored
// size, whatever the buffer; when the buffer has room, the platform puts a
// zero after the bytes, which *size does not count.
// Results of all of them: 0, VLINTRFC_ERR_BAD_COMPONENT_ID,
// VLINTRFC_ERR_BAD_OBJECT_ID (object functions), VLINTRFC_ERR_REGISTRY (a
// missing key or value, a buffer that is too small, memory that runs out
// and, for a per-user object save, a lock that cannot be taken included),
// VLINTRFC_ERR_ACCESS_DENIED, and VLINTRFC_ERR_INVALID_ARGUMENT as stated,
// before anything is touched. Any thread, no state; a per-user object save
// takes a lock only when a move of the user's settings may have met it, and
// is then made again once the move is done (reconciliation.md). Each call is
// one registry operation on one value, so a value is read as one save left
// it and of two saves the later wins; several values are not saved or read
// together.

// The longest client name whose settings key path fits the key-path buffer.
inline constexpr unsigned long VL_MAX_CLIENT_NAME = 888;

// The client of an object: only szClientName is read, up to its terminating
// zero or to the end of the array, whichever comes first. A name that fills
// the array without a terminator is too long for the settings key path. The
// name is one key name: a name holding a backslash is refused.
typedef struct tagVLCLIENTID {
    char szClientName[VL_MAX_CLIENT_NAME + 1];
} VLCLIENTID;

// VLINTRFC_ERR_INVALID_ARGUMENT: a null or empty value name (either would
// address the component's friendly name), or null data with a nonzero length.
VELORA_MODULE_API tagVLINTRFCRESULT VLSaveComponentPropertyValue(const GUID& component,
                                                                 const char* valueName,
                                                                 tagVLVALUETYPE type,
                                                                 unsigned char* const data,
                                                                 unsigned long length);
// VLINTRFC_ERR_INVALID_ARGUMENT: a null or empty value name, or a null size
// receiver.
// Cached: the value (up to 4,096 bytes, names up to 255 characters); a save
// or deletion that returned before the call is seen.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLRetrieveComponentPropertyValue(
    const GUID& component, const char* valueName, tagVLVALUETYPE* type, unsigned char* const data,
    unsigned long capacity, unsigned long* size);
// VLINTRFC_ERR_INVALID_ARGUMENT: a null value name, null data with a nonzero
// length, or a client name that fills its array without a terminator or
// holds a backslash.
VELORA_MODULE_API tagVLINTRFCRESULT VLSaveObjectPropertyValue(
    const GUID& component, const GUID& object, const tagVLCLIENTID& client, int perUser,
    const char* valueName, tagVLVALUETYPE type, unsigned char* const data, unsigned long length);
// A nonzero default-settings flag reads "Object\<object>\Default Settings"
// below HKEY_LOCAL_MACHINE, whatever the client and the per-user flag.
// VLINTRFC_ERR_INVALID_ARGUMENT: a null value name, a null size receiver, or
// (without the default-settings flag) a client name that fills its array
// without a terminator or holds a backslash.
// Cached: the value, below either root, as for component properties.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLRetrieveObjectPropertyValue(
    const GUID& component, const GUID& object, const tagVLCLIENTID& client, int perUser,
    int defaultSettings, const char* valueName, tagVLVALUETYPE* type, unsigned char* const data,
    unsigned long capacity, unsigned long* size);
// Gives the path, without root key or trailing backslash, of the object's
// "Default Settings" key (flag nonzero) or of the client's "User Settings"
// key; the needed length includes the terminating zero. Results: 0,
// VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_BAD_OBJECT_ID,
// VLINTRFC_ERR_BUFFER_TOO_SMALL, and VLINTRFC_ERR_INVALID_ARGUMENT for a
// client name that fills its array without a terminator or holds a backslash
// (user settings only).
VELORA_MODULE_API tagVLINTRFCRESULT VLQueryRegistrySubKeyNameForObjectSettings(
    const GUID& component, const GUID& object, const tagVLCLIENTID& client, int defaultSettings,
    char* buffer, unsigned long capacity, unsigned long* neededLength);

// Object identifiers. The object ID map "Object ID Map" below the component
// key turns object names (value names, matched without regard to case) into
// identifiers (16-byte REG_BINARY values); the machine map lies below
// HKEY_LOCAL_MACHINE, the user map below HKEY_CURRENT_USER. The empty object
// name is a name like any other: it is mapped as the map key's default value.
//
// Both functions may be called from any thread. The calls that write a
// component's maps hold its named mutex "VeloraObjectIdMap-" + the
// component's GUID text in every process of the session, and read the maps
// again once they hold it: callers racing for a new name all get the one
// identifier mapped. Who takes it, its 5-second bound and its takeover after
// a holder died: locking.md; the move of a user's settings, its partial
// states and its order on disk: reconciliation.md.

// Gives the identifier of the object name, creating and mapping one when the
// name has none (or always, with a nonzero force-new flag): in the machine
// map, or in the user map while the machine map cannot be written. A mapping
// only in the user map is promoted to the machine map; when the maps
// disagree the machine identifier wins and the user's settings move onto it
// (reconciliation.md). A value that is not 16 bytes of REG_BINARY is no
// mapping. A map that cannot be read (other than a missing key or value) is
// never written: the call answers from the other map without writing, or,
// with both unreadable or the force-new flag, fails. Results: 0,
// VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_REGISTRY (also no GUID made,
// the lock not taken within its bound, memory run out),
// VLINTRFC_ERR_ACCESS_DENIED (a read denied; or neither map writable, with
// *objectId holding the new identifier, mapped nowhere),
// VLINTRFC_ERR_INVALID_ARGUMENT for a null name or receiver, before anything
// is touched. A failed call may leave a partial state that the next call for
// the name completes (reconciliation.md); a failed map write leaves no key it
// created.
// Cached: the reads of the name in both maps (writes always go to the
// registry); a mapping written before the call is seen.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLGenerateObjectID(const GUID& component,
                                                       const char* objectName, GUID* objectId,
                                                       int forceNew);
// Gives the object name mapped to the identifier, searching the machine map
// first and then the user map; of two names mapped to one identifier, the one
// enumerated first. The needed length includes the terminating zero. The user
// map is searched only when the machine map is missing or does not hold the
// identifier: a machine map whose search fails otherwise fails the call. A
// map that changes during the search is searched again (locking.md), so that
// an identifier mapped throughout is always found. Results: 0,
// VLINTRFC_ERR_BAD_COMPONENT_ID, VLINTRFC_ERR_BUFFER_TOO_SMALL,
// VLINTRFC_ERR_REGISTRY (mapped in neither map; a failed search, memory that
// runs out included), VLINTRFC_ERR_ACCESS_DENIED.
// Cached: each existing map's identifiers with their names (maps up to
// 256 KiB); a mapping written or removed before the call is seen.
// See docs/caching.md.
VELORA_MODULE_API tagVLINTRFCRESULT VLGetObjectKey(const GUID& component, const GUID& objectId,
                                                   char* buffer, unsigned long capacity,
                                                   unsigned long* neededLength);

// Profile files (INI files), through the system's private-profile functions;
// names, sections, keys and values are passed on unchanged. A null where a
// text is required gives VLINTRFC_ERR_INVALID_ARGUMENT before the file is
// touched. A write the system refuses gives VLINTRFC_ERR_ACCESS_DENIED for
// access denied, VLINTRFC_ERR_INI_FILE otherwise. A file name that names a
// folder gives VLINTRFC_ERR_ACCESS_DENIED to writes and deletions and
// VLINTRFC_ERR_INI_FILE to reads (under Wine 8.0).
//
// Any thread. Each write and deletion rewrites the whole file; they are
// serialised per file across the session's threads and processes by a named
// mutex of the file's full path, which programs writing the same file
// directly take too (locking.md); reads take no lock. A write or deletion
// whose full path is longer than the MAX_PATH - 1 characters that the
// system's profile functions take (past it their answers are erratic,
// success included), or whose lock is not taken within 5 seconds, gives
// VLINTRFC_ERR_INI_FILE before the file is touched. Memory running out gives
// VLINTRFC_ERR_INI_FILE to every call, nothing written. A write the system
// refuses (a full disk, say) leaves the file as the system's function left
// it.

// Writes a value; a null value is refused (removal has its own functions).
VELORA_MODULE_API tagVLINTRFCRESULT VLSetIniFileStringValueData(const char* file,
                                                                const char* section,
                                                                const char* key, const char* value);
// Reads a value; the needed length counts its terminating zero. Values of up
// to VL_MAX_INI_VALUE characters can be read. A missing file, section or key,
// an empty value and a longer value give VLINTRFC_ERR_INI_FILE with neither
// the buffer nor the needed length written. A null needed-length receiver is
// never written; the result is the same as with one.
inline constexpr unsigned long VL_MAX_INI_VALUE = 16 * 1024 - 2;
VELORA_MODULE_API tagVLINTRFCRESULT VLGetIniFileStringValueData(const char* file,
                                                                const char* section,
                                                                const char* key, char* buffer,
                                                                unsigned long capacity,
                                                                unsigned long* neededLength);
// Reads the section's key names, each followed by a zero, the list followed
// by one more zero; the needed length counts every character of it. A missing
// file or section and a section without keys give VLINTRFC_ERR_INI_FILE.
// Otherwise as VLGetIniFileStringValueData.
VELORA_MODULE_API tagVLINTRFCRESULT VLGetIniFileKeyNames(const char* file, const char* section,
                                                         char* buffer, unsigned long capacity,
                                                         unsigned long* neededLength);
VELORA_MODULE_API tagVLINTRFCRESULT VLDeleteIniFileKeyName(const char* file, const char* section,
                                                           const char* key);
VELORA_MODULE_API tagVLINTRFCRESULT VLDeleteIniFileSectionName(const char* file,
                                                               const char* section);

// Times a stretch of work with the performance counter, in microseconds.
// Unlike the functions above it returns a success flag, and it is the only
// one that shows a message.
// Start (mode nonzero): stores the counter frequency and the start count;
// returns nonzero, or 0 when either cannot be read.
// Stop (mode zero), with the start call's frequency and count: stores the
// elapsed microseconds (low 32 bits, so reports wrap after about 71.6
// minutes) in `elapsed`; with a caption shows "Time taken = N micro-second"
// in a message box with an OK button and waits for it; with a log text then
// adds the entry "<YYYYMMDD h:m:s:ms> text" (UTC, key cut at 1023 characters)
// = "N micro-second" to section "VLMeasureTiming" of "C:\VLMeasureTiming.ini".
// `elapsed`, caption and log text may be null. Returns nonzero, or 0 when the
// counter cannot be read or the frequency is not positive (no start call):
// then nothing is stored, shown or written. A null frequency or start count
// gives 0, in either mode, and nothing is read. A start count that lies after
// the stop call's count gives the low 32 bits of the negative elapsed time
// (for example 4294633963 for -333333), reported as success. In the log
// entry's key, control characters (line breaks included) and '=' of the log
// text are written as blanks, so that each entry reads back as one key of
// the section whose value is "N micro-second". A message box that cannot be
// shown and a log entry that cannot be written (a full disk, no memory) go
// unnoticed, each apart: a failed box still lets the entry be written.
// Any thread; no state but the caller's variables. Log entries are written
// under the log file's mutex, as profile-file writes are (locking.md), so
// that entries of several processes are all kept. The message box waits on
// the calling thread.
VELORA_MODULE_API int VLMeasureTiming(int mode, LARGE_INTEGER* frequency, LARGE_INTEGER* start,
                                      unsigned long* elapsed, const char* caption,
                                      const char* logText);

namespace velora {

// What a CVLGlobalMemObj designates: the mapping handle and the view's
// address, both null while no block is held.
struct GlobalMemState;

// A named block of memory backed by the paging file, mapped into the
// process; every process that creates a block of the same name shares it.
// Error codes are the system's (GetLastError values). The object holds one
// block or none; neither the destructor nor Create releases a held block.
//
// Threads and processes: one object is used by one thread at a time, and
// different objects may be used on different threads at once, copies of one
// another included. Copies and assignments share one record whose count is
// atomic, so they may be made and dropped on any threads in any order; Create
// and Destroy through objects that share a record are serialised by the
// record's lock (of several Destroys at once, one releases the block and the
// others find none held). The block itself carries no synchronisation: the
// threads and processes that share it coordinate their access themselves,
// with a named mutex or event for instance.
class VELORA_MODULE_API CVLGlobalMemObj {
public:
    CVLGlobalMemObj();
    // Copies and assignments share one record: every object that designates
    // a block sees Create and Destroy through any of the others, and the
    // record is released when the last of them goes, in whatever order.
    CVLGlobalMemObj(const CVLGlobalMemObj& other);
    ~CVLGlobalMemObj();

    // Creates the block of `size` bytes, or opens the existing block of that
    // name (which keeps the size it was created with, in whole pages), and
    // maps all of it. `name` may be null for an unnamed block.
    // `alreadyExisted` receives 1 when the name was in use, 0 otherwise.
    // Returns the block's address, or null with the error stored: 8 when the
    // object has no record, 87 for a size of 0, ERROR_ALREADY_EXISTS (183)
    // when the existing block of that name is smaller than `size` (nothing is
    // held then; a create of its size or less opens it), the system's code
    // for a failed mapping, view or size query of the existing block. After
    // a failure nothing is held and no mapping is left open. Allocates
    // nothing on the heap. Receivers may be null.
    //
    // Threads and processes: any number of processes and threads may create
    // and open one name at once; the first creation fixes the size, and every
    // successful create gives a block of at least the size it asked for.
    void* Create(unsigned long size, const char* name, int* alreadyExisted, unsigned long* error);
    // Unmaps the view and closes the mapping; returns 1. Returns 0 with the
    // system's code when unmapping fails (the block is then still held), with
    // ERROR_INVALID_HANDLE (6) when the object holds no block, and with 8 when
    // it has no record. The receiver may be null.
    int Destroy(unsigned long* error);
    // Makes this object designate the source's block. A block that this
    // object held before is not released.
    CVLGlobalMemObj& operator=(const CVLGlobalMemObj& other);

private:
    GlobalMemState* m_pState;
};

} // namespace velora
