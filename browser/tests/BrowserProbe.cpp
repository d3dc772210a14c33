// Reads and drives the running browser's window from another process, as the
// GUI tests need it; built for the browser's own architecture, since the
// controls' structures are read from the browser's memory.
//   BrowserProbe wait-window S            until the window exists
//   BrowserProbe tree | list | status     the controls' texts, one item a line
//   BrowserProbe detail                   the text of the pane below the list
//   BrowserProbe columns                  the list's width inside its frame,
//                                         then each column's width, in pixels
//   BrowserProbe wait-tree TEXT S         until a tree item reads TEXT
//   BrowserProbe wait-no-tree TEXT S      until no tree item reads TEXT
//   BrowserProbe wait-list TEXT S         until a list cell holds TEXT
//   BrowserProbe wait-status PART TEXT S  until the status part holds TEXT
//   BrowserProbe select TEXT              selects the tree item that reads TEXT
//   BrowserProbe command ID               sends a menu command
//   BrowserProbe answers                  whether the window answers within 5 s
//   BrowserProbe foreground               brings the window to the front
//   BrowserProbe clipboard                the clipboard's text
//   BrowserProbe processes NAME           how many processes run NAME
//   BrowserProbe end NAME                 ends every process that runs NAME
//   BrowserProbe wait-title TITLE S       until a window titled TITLE exists
//   BrowserProbe plant-odd GUID           plants a component of odd data in
//                                         this architecture's view, in CATEGORY_Test
//   BrowserProbe unplant-odd GUID         removes it and CATEGORY_Test
//   BrowserProbe close S                  WM_CLOSE, then until the window is gone
// Exit code 0 when the command did what it says, 1 when it did not.
#include "BrowserIds.h"
#include "Owner.h"

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace velora;
using velora::browser::kDetailId;
using velora::browser::kListId;
using velora::browser::kStatusId;
using velora::browser::kTreeId;

namespace {

constexpr DWORD kPollMilliseconds = 100;
// How long a selection may take while the browser fills its tree again.
constexpr double kSelectSeconds = 10;
constexpr std::size_t kTextCapacity = 4096;

HWND FindBrowser() { return FindWindowA(browser::kWindowClass, browser::kWindowTitle); }

// Memory inside the browser's process, where its controls can write.
class RemoteMemory {
public:
    RemoteMemory(HWND window, std::size_t size) : m_size(size) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        m_process =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
        if (m_process)
            m_address =
                VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    ~RemoteMemory() {
        if (m_address)
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        if (m_process)
            CloseHandle(m_process);
    }

    [[nodiscard]] bool IsOpen() const { return m_address != nullptr; }
    char* At(std::size_t offset) const { return static_cast<char*>(m_address) + offset; }
    [[nodiscard]] bool Write(std::size_t offset, const void* data, std::size_t size) const {
        return WriteProcessMemory(m_process, At(offset), data, size, nullptr) != FALSE;
    }
    // The zero-terminated text at the offset, cut at the memory's end.
    std::string Text(std::size_t offset) const {
        std::vector<char> text(m_size - offset + 1, '\0');
        if (!ReadProcessMemory(m_process, At(offset), text.data(), m_size - offset, nullptr))
            return "";
        return text.data();
    }

private:
    std::size_t m_size;
    HANDLE m_process = nullptr;
    void* m_address = nullptr;
};

std::string TreeText(HWND tree, HTREEITEM item) {
    RemoteMemory memory(tree, sizeof(TVITEMA) + kTextCapacity);
    if (!memory.IsOpen())
        return "";
    TVITEMA data{};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = memory.At(sizeof data);
    data.cchTextMax = static_cast<int>(kTextCapacity);
    if (!memory.Write(0, &data, sizeof data) ||
        !SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(memory.At(0))))
        return "";
    return memory.Text(sizeof data);
}

// Every item, depth first, indented by two spaces a level.
void ListTree(HWND tree, HTREEITEM first, int depth, std::vector<std::string>& lines) {
    for (HTREEITEM item = first; item; item = TreeView_GetNextSibling(tree, item)) {
        lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                        TreeText(tree, item));
        ListTree(tree, TreeView_GetChild(tree, item), depth + 1, lines);
    }
}

std::vector<std::string> TreeLines(HWND window) {
    const HWND tree = GetDlgItem(window, kTreeId);
    std::vector<std::string> lines;
    ListTree(tree, TreeView_GetRoot(tree), 0, lines);
    return lines;
}

HTREEITEM FindTreeItem(HWND tree, HTREEITEM first, const std::string& text) {
    for (HTREEITEM item = first; item; item = TreeView_GetNextSibling(tree, item)) {
        if (TreeText(tree, item) == text)
            return item;
        if (HTREEITEM found = FindTreeItem(tree, TreeView_GetChild(tree, item), text))
            return found;
    }
    return nullptr;
}

std::string ListCell(HWND list, int row, int column) {
    RemoteMemory memory(list, sizeof(LVITEMA) + kTextCapacity);
    if (!memory.IsOpen())
        return "";
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = memory.At(sizeof item);
    item.cchTextMax = static_cast<int>(kTextCapacity);
    if (!memory.Write(0, &item, sizeof item))
        return "";
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(memory.At(0)));
    return memory.Text(sizeof item);
}

// One line a row, its cells joined by " | ".
std::vector<std::string> ListLines(HWND window) {
    const HWND list = GetDlgItem(window, kListId);
    const HWND header = ListView_GetHeader(list);
    const int columns = header ? Header_GetItemCount(header) : 0;
    std::vector<std::string> lines;
    for (int row = 0; row < ListView_GetItemCount(list); ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column)
            line += (column ? " | " : "") + ListCell(list, row, column);
        lines.push_back(line);
    }
    return lines;
}

std::string StatusPart(HWND window, int part) {
    const HWND status = GetDlgItem(window, kStatusId);
    RemoteMemory memory(status, kTextCapacity);
    if (!memory.IsOpen())
        return "";
    SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(part),
                 reinterpret_cast<LPARAM>(memory.At(0)));
    return memory.Text(0);
}

std::vector<std::string> StatusLines(HWND window) {
    const int parts =
        static_cast<int>(SendMessageA(GetDlgItem(window, kStatusId), SB_GETPARTS, 0, 0));
    std::vector<std::string> lines;
    for (int part = 0; part < parts; ++part)
        lines.push_back(StatusPart(window, part));
    return lines;
}

// The pane's text, one line of it a line.
std::vector<std::string> DetailLines(HWND window) {
    std::vector<char> text(kTextCapacity, '\0');
    // GetWindowText reads only the caption of another process's window: the
    // edit control's own text comes by WM_GETTEXT, which the system carries over.
    SendMessageA(GetDlgItem(window, kDetailId), WM_GETTEXT, text.size(),
                 reinterpret_cast<LPARAM>(text.data()));
    std::vector<std::string> lines;
    std::string rest = text.data();
    for (std::size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2))
        lines.push_back(rest.substr(0, end));
    lines.push_back(rest);
    return lines;
}

std::vector<std::string> ColumnLines(HWND window) {
    const HWND list = GetDlgItem(window, kListId);
    RECT client{};
    GetClientRect(list, &client);
    std::vector<std::string> lines{std::to_string(client.right - client.left)};
    const HWND header = ListView_GetHeader(list);
    const int columns = header ? Header_GetItemCount(header) : 0;
    for (int column = 0; column < columns; ++column)
        lines.push_back(std::to_string(ListView_GetColumnWidth(list, column)));
    return lines;
}

int Print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

// Polls until `done` holds or the seconds have passed.
bool Await(double seconds, const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMilliseconds);
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find_first_not_of(' ') != std::string::npos &&
            line.substr(line.find_first_not_of(' ')) == text)
            return true;
    return false;
}

int Judged(bool done, const std::string& what) {
    if (done)
        return 0;
    std::fprintf(stderr, "BrowserProbe: %s\n", what.c_str());
    return 1;
}

int CountProcesses(const std::string& name) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!static_cast<bool>(snapshot))
        return -1;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more;
         more = Process32Next(snapshot.Get(), &entry))
        if (lstrcmpiA(entry.szExeFile, name.c_str()) == 0)
            ++count;
    return count;
}

// Ends every process of that name; the number ended.
int EndProcesses(const std::string& name) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!static_cast<bool>(snapshot))
        return -1;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int ended = 0;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more;
         more = Process32Next(snapshot.Get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, name.c_str()) != 0)
            continue;
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (static_cast<bool>(process) && TerminateProcess(process.Get(), 1))
            ++ended;
    }
    return ended;
}

std::string ClipboardText() {
    if (!OpenClipboard(nullptr))
        return "";
    std::string text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
            text.assign(bytes, strnlen(bytes, GlobalSize(data)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

constexpr const wchar_t* kComponentRoot = L"SOFTWARE\\Velora\\Component Installed\\";
constexpr const wchar_t* kOddCategory = L"Category\\CATEGORY_Test";
// A name that the ANSI code page cannot represent.
constexpr const wchar_t* kNotAnsi = L"\x0915\x0916";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

[[nodiscard]] bool SetValue(const std::wstring& path, const wchar_t* name, DWORD type,
                            const void* data, std::size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG set = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data),
                                    static_cast<DWORD>(size));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

[[nodiscard]] bool SetText(const std::wstring& path, const wchar_t* name,
                           const std::wstring& text) {
    return SetValue(path, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// Values of the wrong type, too long or with control characters, names
// without ANSI form, category entries that are no GUID.
bool PlantOdd(const std::string& guid) {
    const std::wstring component = kComponentRoot + Wide(guid);
    const std::wstring category = std::wstring(kComponentRoot) + kOddCategory + L"\\";
    const DWORD number = 7;
    const std::vector<BYTE> huge(10000, 0xAB);
    return SetValue(component, nullptr, REG_DWORD, &number, sizeof number) &&
           SetText(component, L"File", std::wstring(3000, L'x')) &&
           SetText(component, L"Media Format", L"a\tb") &&
           SetValue(component, L"Class Name", REG_BINARY, "\1\2\3\4", 4) &&
           SetText(component, kNotAnsi, L"v") &&
           SetValue(component, L"Huge", REG_BINARY, huge.data(), huge.size()) &&
           SetText(category + Wide(guid), nullptr, L"Odd") &&
           SetText(category + kNotAnsi, nullptr, L"") &&
           SetText(category + L"not-a-guid", nullptr, L"");
}

bool UnplantOdd(const std::string& guid) {
    const LONG component =
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kComponentRoot + Wide(guid)).c_str());
    const LONG category =
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kComponentRoot) + kOddCategory).c_str());
    return (component == ERROR_SUCCESS || component == ERROR_FILE_NOT_FOUND) &&
           (category == ERROR_SUCCESS || category == ERROR_FILE_NOT_FOUND);
}

int Usage() {
    std::fprintf(stderr, "usage: BrowserProbe COMMAND [ARGUMENTS]; see the source\n");
    return 2;
}

int RunCommand(HWND window, const std::vector<std::string>& words) {
    const std::string& command = words[0];
    const auto number = [&](std::size_t index) { return std::atof(words[index].c_str()); };
    if (command == "tree")
        return Print(TreeLines(window));
    if (command == "list")
        return Print(ListLines(window));
    if (command == "status")
        return Print(StatusLines(window));
    if (command == "detail")
        return Print(DetailLines(window));
    if (command == "columns")
        return Print(ColumnLines(window));
    if (command == "wait-tree" && words.size() == 3)
        return Judged(Await(number(2), [&] { return HasLine(TreeLines(window), words[1]); }),
                      "no tree item \"" + words[1] + "\"");
    if (command == "wait-no-tree" && words.size() == 3)
        return Judged(Await(number(2), [&] { return !HasLine(TreeLines(window), words[1]); }),
                      "the tree still holds \"" + words[1] + "\"");
    if (command == "wait-list" && words.size() == 3)
        return Judged(Await(number(2), [&] { return Contains(ListLines(window), words[1]); }),
                      "no list cell holds \"" + words[1] + "\"");
    if (command == "wait-status" && words.size() == 4)
        return Judged(
            Await(number(3),
                  [&] {
                      return StatusPart(window, std::atoi(words[1].c_str())).find(words[2]) !=
                             std::string::npos;
                  }),
            "the status part does not hold \"" + words[2] + "\"");
    if (command == "select" && words.size() == 2) {
        // The browser may fill its tree again between the search and the
        // selection, and a new item may take a stale handle's place, so the
        // selection counts only once the selected item has the text asked for.
        const HWND tree = GetDlgItem(window, kTreeId);
        return Judged(Await(kSelectSeconds,
                            [&] {
                                const HTREEITEM item =
                                    FindTreeItem(tree, TreeView_GetRoot(tree), words[1]);
                                return item && TreeView_SelectItem(tree, item) &&
                                       TreeText(tree, TreeView_GetSelection(tree)) == words[1];
                            }),
                      "no tree item \"" + words[1] + "\"");
    }
    if (command == "command" && words.size() == 2)
        return Judged(PostMessageA(window, WM_COMMAND, std::atoi(words[1].c_str()), 0) != FALSE,
                      "the command was not posted");
    if (command == "answers") {
        DWORD_PTR result = 0;
        return Judged(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) !=
                          0,
                      "the window does not answer");
    }
    if (command == "foreground")
        return Judged(SetForegroundWindow(window) != FALSE, "the window did not come to the front");
    if (command == "close" && words.size() == 2) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return Judged(Await(number(1), [] { return FindBrowser() == nullptr; }),
                      "the window is still open");
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty())
        return Usage();
    if (words[0] == "processes" && words.size() == 2) {
        std::printf("%d\n", CountProcesses(words[1]));
        return 0;
    }
    if (words[0] == "end" && words.size() == 2) {
        std::printf("%d\n", EndProcesses(words[1]));
        return 0;
    }
    if (words[0] == "wait-title" && words.size() == 3)
        return Judged(Await(std::atof(words[2].c_str()),
                            [&] { return FindWindowA(nullptr, words[1].c_str()) != nullptr; }),
                      "no window titled \"" + words[1] + "\"");
    if (words[0] == "plant-odd" && words.size() == 2)
        return Judged(PlantOdd(words[1]), "could not plant the component");
    if (words[0] == "unplant-odd" && words.size() == 2)
        return Judged(UnplantOdd(words[1]), "could not remove the component");
    if (words[0] == "clipboard") {
        std::printf("%s\n", ClipboardText().c_str());
        return 0;
    }
    if (words[0] == "wait-window" && words.size() == 2)
        return Judged(Await(std::atof(words[1].c_str()), [] { return FindBrowser() != nullptr; }),
                      "no window titled \"" + std::string(browser::kWindowTitle) + "\"");
    const HWND window = FindBrowser();
    if (!window) {
        std::fprintf(stderr, "BrowserProbe: no window titled \"%s\"\n", browser::kWindowTitle);
        return 1;
    }
    return RunCommand(window, words);
}
