// What the registry checks need to know of a library file, read from the file
// itself: its machine type, whether it exports a name and whether it imports
// a library. Nothing of it is loaded or run, so a library of either
// architecture can be examined from a process of either.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <string>

namespace velora::regview {

// "i386 (32-bit)", "AMD64 (64-bit)" or "machine type 0x...".
std::string MachineName(WORD machine);

class PeImage {
public:
    enum class State { Missing, NotImage, Ok };

    explicit PeImage(const std::string& path);
    PeImage(const PeImage&) = delete;
    PeImage& operator=(const PeImage&) = delete;

    State GetState() const { return m_state; }
    // IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64 or another; 0 unless Ok.
    WORD Machine() const { return m_machine; }
    bool Exports(const char* name) const;
    // Whether the import directory names `library` (letter case aside).
    bool Imports(const char* library) const;

private:
    // The file bytes at a relative virtual address, or null when the address
    // and `size` bytes from it lie outside every section and the headers.
    const unsigned char* At(DWORD rva, DWORD size) const;
    // The zero-terminated text at a relative virtual address, or null.
    const char* TextAt(DWORD rva) const;
    // The data directory entry, zero when the image has none of that index.
    IMAGE_DATA_DIRECTORY Directory(int index) const;
    void Read();

    UniqueHandle m_file;
    UniqueHandle m_mapping;
    UniqueView m_view;
    const unsigned char* m_base = nullptr; // the view's bytes
    DWORD m_size = 0;
    State m_state = State::Missing;
    WORD m_machine = 0;
    // File offsets of the section table and of the data directories.
    DWORD m_sections = 0;
    WORD m_sectionCount = 0;
    DWORD m_directories = 0;
    DWORD m_directoryCount = 0;
};

} // namespace velora::regview
