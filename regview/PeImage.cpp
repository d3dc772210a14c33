/*
 * Maps a file read-only and picks its machine type, exported names and imported libraries out of
 * the raw headers. The constructor opens and maps the file and hands over to Read(), which checks
 * the headers and records where the section table and the data directories lie; the state becomes
 * Ok at the very end of that. Exports() and Imports() take their table's address from Directory()
 * and follow it through At() and TextAt(), which turn addresses into checked file positions. For a
 * file that is not Ok, Directory() gives a zero entry, so both answer false.
 */
#include "PeImage.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace velora::regview {
namespace {

// Guards against directories that claim more entries than any library has.
constexpr DWORD kMostEntries = 1u << 16;

// These errors mean that there is no such file. Another failure, such as denied access, leaves the
// state at NotImage, because something is there.
bool NotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

} // namespace

std::string MachineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "i386 (32-bit)";
    case IMAGE_FILE_MACHINE_AMD64:
        return "AMD64 (64-bit)";
    default:
        char text[32];
        std::snprintf(text, sizeof text, "machine type 0x%04X", machine);
        return text;
    }
}

PeImage::PeImage(const std::string& path)
    : m_file(CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!m_file) {
        m_state = NotFound(GetLastError()) ? State::Missing : State::NotImage;
        return;
    }
    m_state = State::NotImage;
    LARGE_INTEGER size{};
    // An empty file cannot be mapped, and a size above MAXDWORD would not fit the DWORD offsets
    // kept here.
    if (!GetFileSizeEx(m_file.Get(), &size) || size.QuadPart == 0 || size.QuadPart > MAXDWORD)
        return;
    m_size = static_cast<DWORD>(size.QuadPart);
    m_mapping.Reset(CreateFileMappingA(m_file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!m_mapping)
        return;
    m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    m_base = static_cast<const unsigned char*>(m_view.Get());
    if (m_base)
        Read();
}

// Every offset is checked against the file's size before it is read: the
// file is whatever another program named in the registry.
void PeImage::Read() {
    IMAGE_DOS_HEADER dos;
    if (m_size < sizeof dos)
        return;
    std::memcpy(&dos, m_base, sizeof dos);
    // The signed e_lfanew goes through DWORD, so a negative value becomes a huge offset that fails
    // the size test instead of pointing before the mapping. With 0x80 the signature is at 0x80 and
    // the file header at 0x84. The sums are 64-bit and cannot wrap.
    const ULONGLONG fileHeader = static_cast<ULONGLONG>(static_cast<DWORD>(dos.e_lfanew)) + 4;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || fileHeader + sizeof(IMAGE_FILE_HEADER) > m_size ||
        std::memcmp(m_base + fileHeader - 4, "PE\0\0", 4) != 0)
        return;
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, m_base + fileHeader, sizeof header);
    const ULONGLONG optional = fileHeader + sizeof header;
    const ULONGLONG sections = optional + header.SizeOfOptionalHeader;
    // Once the whole section table is known to fit, the optional header before it fits too, so its
    // magic can be read.
    if (sections + ULONGLONG{header.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER) > m_size ||
        header.SizeOfOptionalHeader < sizeof(WORD))
        return;
    WORD magic = 0;
    std::memcpy(&magic, m_base + optional, sizeof magic);
    ULONGLONG directories = 0;
    ULONGLONG countField = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        directories = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        countField = optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        directories = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        countField = optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
    } else {
        return;
    }
    // The entry count lies just before the directories in both layouts, so this test covers
    // reading it as well.
    if (directories > sections)
        return;
    DWORD count = 0;
    std::memcpy(&count, m_base + countField, sizeof count);
    // The claimed count is cut to what the optional header has room for: with 80 bytes left and 8
    // bytes an entry, a claim of 16 becomes 10.
    const ULONGLONG fitting = (sections - directories) / sizeof(IMAGE_DATA_DIRECTORY);
    m_directoryCount = static_cast<DWORD>(count < fitting ? count : fitting);
    m_directories = static_cast<DWORD>(directories);
    m_sections = static_cast<DWORD>(sections);
    m_sectionCount = header.NumberOfSections;
    m_machine = header.Machine;
    m_state = State::Ok;
}

// Finds a section whose raw data holds the whole range. With a section at address 0x1000 stored at
// file offset 0x400, address 0x1010 gives offset 0x410. A range that runs past the stored bytes
// gives null.
const unsigned char* PeImage::At(DWORD rva, DWORD size) const {
    for (WORD i = 0; i < m_sectionCount; ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, m_base + m_sections + i * sizeof section, sizeof section);
        if (rva < section.VirtualAddress)
            continue;
        const ULONGLONG within = ULONGLONG{rva} - section.VirtualAddress;
        if (within + size > section.SizeOfRawData)
            continue;
        const ULONGLONG offset = section.PointerToRawData + within;
        if (offset + size <= m_size)
            return m_base + offset;
    }
    return nullptr;
}

const char* PeImage::TextAt(DWORD rva) const {
    const unsigned char* start = At(rva, 1);
    if (!start)
        return nullptr;
    // The terminator is sought up to the end of the file, so a caller's string comparison cannot
    // run off the mapping.
    const auto left = static_cast<std::size_t>(m_base + m_size - start);
    return std::memchr(start, 0, left) ? reinterpret_cast<const char*>(start) : nullptr;
}

IMAGE_DATA_DIRECTORY PeImage::Directory(int index) const {
    IMAGE_DATA_DIRECTORY directory{};
    // The cast turns a negative index into a large one, which fails the test like an index past
    // the end.
    if (m_state == State::Ok && static_cast<DWORD>(index) < m_directoryCount)
        std::memcpy(&directory, m_base + m_directories + index * sizeof directory,
                    sizeof directory);
    return directory;
}

bool PeImage::Exports(const char* name) const {
    const IMAGE_DATA_DIRECTORY directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (directory.VirtualAddress == 0)
        return false;
    const unsigned char* table = At(directory.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY));
    if (!table)
        return false;
    IMAGE_EXPORT_DIRECTORY exports;
    std::memcpy(&exports, table, sizeof exports);
    // The limit also keeps the table size below from overflowing a DWORD: 65536 names take 262144
    // bytes.
    if (exports.NumberOfNames > kMostEntries)
        return false;
    const unsigned char* names =
        At(exports.AddressOfNames, exports.NumberOfNames * static_cast<DWORD>(sizeof(DWORD)));
    if (!names)
        return false;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        DWORD nameRva = 0;
        std::memcpy(&nameRva, names + i * sizeof(DWORD), sizeof nameRva);
        const char* exported = TextAt(nameRva);
        if (exported && std::strcmp(exported, name) == 0)
            return true;
    }
    return false;
}

bool PeImage::Imports(const char* library) const {
    const IMAGE_DATA_DIRECTORY directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.VirtualAddress == 0)
        return false;
    // The import table states no count; a descriptor without a name ends it, and the limit stops a
    // table that has no such end.
    for (DWORD i = 0; i < kMostEntries; ++i) {
        const unsigned char* entry =
            At(directory.VirtualAddress + i * static_cast<DWORD>(sizeof(IMAGE_IMPORT_DESCRIPTOR)),
               sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!entry)
            return false;
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, entry, sizeof descriptor);
        if (descriptor.Name == 0)
            return false;
        const char* imported = TextAt(descriptor.Name);
        if (imported && lstrcmpiA(imported, library) == 0)
            return true;
    }
    return false;
}

} // namespace velora::regview
