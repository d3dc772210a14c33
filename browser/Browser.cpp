/*
 * Runs the main window of a component registry browser: a tree of categories and components, a
 * list of details or problems, a pane with the selected row in full, and a status bar. Create
 * builds the window and loads one registry view, then Run waits for window messages and registry
 * change events together. A change starts a timer whose expiry calls Refresh, which reads the
 * registry into m_registry, rebuilds the tree and shows the selection again. A full check runs on
 * its own thread with its own registry handles, leaves its result in m_checked under m_checkedLock
 * and posts a message. The other state is touched on the window's thread alone.
 */
#include "Browser.h"

#include "BrowserIds.h"
#include "GuidText.h"
#include "Listing.h"
#include "Shown.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velora::browser {
namespace {

using regview::CheckResult;
using regview::Component;
using regview::Text;

// Posted by the check's thread when its result is ready.
constexpr UINT kCheckedMessage = WM_APP + 1;
// Changes come in bursts (a registration writes several values): one refresh
// follows the last change of a burst by this much.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshDelayMilliseconds = 100;

constexpr const char* kUncategorised = "Uncategorised";

// Columns are fitted to their contents once filled; these widths hold until then.
const std::vector<Browser::Column> kDetailColumns = {
    {"Section", 100}, {"Name", 200}, {"Type", 90}, {"Value", 300}};
// The order of the cells matters: ShowRowDetail prints the last column as the body of the detail
// text and FitColumns stretches it, so the longest text belongs there.
const std::vector<Browser::Column> kProblemColumns = {
    {"Problem", 110}, {"Component", 300}, {"Category", 80}, {"Detail and fix", 300}};
// The room a column's title takes beside its text, in pixels.
constexpr int kTitleMargin = 20;
// Lines of text the detail pane below the list shows.
constexpr int kDetailLines = 4;

// Compares without regard to case, by the user's locale. Both strings are read as C strings, so
// the comparison ends at an embedded null.
bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Wraps a plain string as a value that was read successfully, so that it is formatted by the same
// rules as text from the registry.
std::string Shown(const std::string& text) {
    return regview::ShownText(Text{Text::State::Ok, text, 0});
}

std::string Counted(std::size_t count, const char* what) {
    return std::to_string(count) + " " + what + "(s)";
}

std::string ViewText(regview::View view) {
    return std::to_string(regview::Bits(view)) + "-bit view";
}

// A component's label: its friendly name, with its key when it has none.
std::string ComponentLabel(const Text& name, const regview::KeyName& key) {
    // There are three outcomes: a name that was read and isn't empty stands alone, a missing name
    // gives just the key, and anything else, such as an empty name or one in another state, gives
    // the shown text followed by the key, so the item can still be identified.
    if (name.state == Text::State::Ok && !name.value.empty())
        return regview::ShownText(name);
    if (name.state == Text::State::Missing)
        return regview::ShownKey(key);
    return regview::ShownText(name) + " " + regview::ShownKey(key);
}

// The text after each tab is only a label. The keys work through CreateAccelerators, so the two
// must change together; Alt+F4 isn't in that table because Windows handles it itself. Each popup
// belongs to the bar once it is appended, and is destroyed with it.
HMENU CreateMenuBar() {
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kExportJsonCommand, "&Export JSON...\tCtrl+E");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kExitCommand, "E&xit\tAlt+F4");
    HMENU edit = CreatePopupMenu();
    AppendMenuA(edit, MF_STRING, kCopyGuidCommand, "&Copy GUID\tCtrl+C");
    HMENU view = CreatePopupMenu();
    AppendMenuA(view, MF_STRING, kView32Command, "&32-bit view\tCtrl+3");
    AppendMenuA(view, MF_STRING, kView64Command, "&64-bit view\tCtrl+6");
    AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(view, MF_STRING, kRefreshCommand, "&Refresh\tF5");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, kCheckCommand, "&Check\tCtrl+K");
    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, kAboutCommand, "&About\tF1");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "&Tools");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    return bar;
}

// The entries carry the same command ids as the menu items, so a key and its menu item arrive at
// OnCommand alike.
HACCEL CreateAccelerators() {
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'E', kExportJsonCommand},
        {FVIRTKEY | FCONTROL, 'C', kCopyGuidCommand},
        {FVIRTKEY | FCONTROL, '3', kView32Command},
        {FVIRTKEY | FCONTROL, '6', kView64Command},
        {FVIRTKEY, VK_F5, kRefreshCommand},
        {FVIRTKEY | FCONTROL, 'K', kCheckCommand},
        {FVIRTKEY, VK_F1, kAboutCommand},
    };
    return CreateAcceleratorTableA(keys, static_cast<int>(std::size(keys)));
}

// The clipboard's text: a moveable global block that the clipboard owns once
// it is set.
[[nodiscard]] bool PutOnClipboard(HWND owner, const std::string& text) {
    if (!OpenClipboard(owner))
        return false;
    bool put = false;
    if (EmptyClipboard()) {
        // The extra byte is for the terminating null, which CF_TEXT needs to mark the end of the
        // text.
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
            if (void* bytes = GlobalLock(block)) {
                std::memcpy(bytes, text.c_str(), text.size() + 1);
                GlobalUnlock(block);
                put = SetClipboardData(CF_TEXT, block) != nullptr;
            }
            // The block passes to the system only when SetClipboardData succeeds. After a failed
            // lock or set it is still ours and has to be freed here; freeing it after a success
            // would destroy the clipboard's data.
            if (!put)
                GlobalFree(block);
        }
    }
    CloseClipboard();
    return put;
}

} // namespace

// The cancel event is manual-reset and starts unset: once StopCheck sets it, it stays set for
// every later wait of the check, until StartCheck resets it.
Browser::Browser(const Settings& settings)
    : m_settings(settings), m_cancelCheck(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

// The check's thread uses this object and must be joined before the members go; destroying a
// std::thread that is still joinable ends the program.
Browser::~Browser() {
    StopCheck();
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
}

// CreateWindowExA sends WM_NCCREATE and WM_CREATE before it returns, so the child controls already
// exist when SetView fills them. Returns false if the class or the window can't be created.
bool Browser::Create(HINSTANCE instance, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExA(&windowClass))
        return false;
    m_accelerators = CreateAccelerators();
    const HMENU menu = CreateMenuBar();
    m_window = CreateWindowExA(WS_EX_CONTROLPARENT, kWindowClass, kWindowTitle,
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                               1000, 640, nullptr, menu, instance, this);
    // The window takes over the menu bar only when it is created, so after a failure the bar is
    // destroyed here.
    if (!m_window) {
        DestroyMenu(menu);
        return false;
    }
    SetView(m_settings.view);
    // This has to follow SetView, because SelectComponent searches the items of the filled tree. A
    // name without a match is reported in the status bar and the browser opens anyway.
    if (m_settings.select && !SelectComponent(*m_settings.select))
        SetStatus(kMessagePart, "No component matches \"" + Shown(*m_settings.select) + "\"");
    ShowWindow(m_window, show);
    UpdateWindow(m_window);
    SetFocus(m_tree);
    return true;
}

// Returns the exit code carried by WM_QUIT. The list of events is built anew on each turn because
// SetView, reached through a dispatched message, replaces the watches and their handles.
int Browser::Run() {
    for (;;) {
        std::vector<HANDLE> events;
        // Watches without an event are left out, so a position in this list can differ from one in
        // m_watches. OnRegistryChanged skips the same watches to find the right one again.
        for (const auto& watch : m_watches)
            if (watch->Event())
                events.push_back(watch->Event());
        // MWMO_INPUTAVAILABLE makes the wait return for messages that are already in the queue,
        // even if an earlier call has seen them; without it they could sit there until new input
        // comes.
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(static_cast<DWORD>(events.size()), events.data(), INFINITE,
                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // With two events, a result of 0 or 1 names the event that was set and 2 means that
        // messages are waiting.
        if (woken < WAIT_OBJECT_0 + events.size()) {
            OnRegistryChanged(woken - WAIT_OBJECT_0);
            continue;
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return static_cast<int>(message.wParam);
            // Accelerators go first, so that shortcuts work whichever child has the focus.
            // IsDialogMessageA then provides movement between the controls with Tab. A message
            // taken by either must not be dispatched again.
            if (TranslateAcceleratorA(m_window, m_accelerators, &message) ||
                IsDialogMessageA(m_window, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

LRESULT CALLBACK Browser::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object arrives as the last argument of CreateWindowExA. m_window is set here already,
    // because Handle uses it for WM_CREATE, before CreateWindowExA has returned a handle to
    // Create.
    if (message == WM_NCCREATE) {
        auto* browser =
            static_cast<Browser*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        browser->m_window = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser));
    }
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, or after WM_DESTROY has cleared the pointer, have no
    // object and get the default handling.
    if (!browser)
        return DefWindowProcA(window, message, wParam, lParam);
    return browser->Handle(message, wParam, lParam);
}

LRESULT Browser::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateChildren();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    // The frame has no use for the keyboard itself, so it passes the focus on to the tree, for
    // example when the window is activated again.
    case WM_SETFOCUS:
        SetFocus(m_tree);
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            // A window timer repeats until it is killed, so killing it here makes it fire once for
            // each burst of changes.
            KillTimer(m_window, kRefreshTimer);
            Refresh();
        }
        return 0;
    case kCheckedMessage:
        FinishCheck();
        return 0;
    case WM_DESTROY:
        // The thread is joined while the window and its menu still exist, since StopCheck enables
        // the Check item again. The pointer is cleared next, so later messages don't reach this
        // object, and the quit message ends Run.
        StopCheck();
        SetWindowLongPtrA(m_window, GWLP_USERDATA, 0);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(m_window, message, wParam, lParam);
    }
}

// The controls are created with no size and get their places from Layout on WM_SIZE. The order of
// creation is also the order in which Tab visits them: tree, list, detail pane.
void Browser::CreateChildren() {
    const HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(m_window, GWLP_HINSTANCE));
    const auto child = [&](DWORD extended, const char* windowClass, DWORD style, int id) {
        return CreateWindowExA(extended, windowClass, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                               m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance, nullptr);
    };
    m_tree = child(WS_EX_CLIENTEDGE, WC_TREEVIEWA,
                   WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                   kTreeId);
    m_list = child(WS_EX_CLIENTEDGE, WC_LISTVIEWA,
                   WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, kListId);
    m_detail = child(WS_EX_CLIENTEDGE, "EDIT", WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL,
                     kDetailId);
    m_status = child(0, STATUSCLASSNAMEA, SBARS_SIZEGRIP, kStatusId);
    // A cell too narrow for its text shows it whole in a tip.
    ListView_SetExtendedListViewStyle(m_list, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    // A stock font is owned by the system, so it is neither kept nor deleted here. Layout measures
    // the same font to size the detail pane; the two must stay the same.
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageA(m_tree, WM_SETFONT, font, FALSE);
    SendMessageA(m_list, WM_SETFONT, font, FALSE);
    SendMessageA(m_detail, WM_SETFONT, font, FALSE);
    // These are the right edges of the parts, not their widths: the first three are 110, 150 and
    // 160 pixels wide, and -1 runs the last one to the end of the bar.
    int parts[] = {110, 260, 420, -1};
    SendMessageA(m_status, SB_SETPARTS, std::size(parts), reinterpret_cast<LPARAM>(parts));
}

void Browser::Layout() {
    RECT client;
    GetClientRect(m_window, &client);
    // The status bar places and sizes itself on WM_SIZE, so it is told first and its height is
    // measured afterwards.
    SendMessageA(m_status, WM_SIZE, 0, 0);
    RECT status;
    GetWindowRect(m_status, &status);
    const int height = std::max(0L, client.bottom - (status.bottom - status.top));
    // The tree takes 24 percent of the width but at least 200 pixels: a client width of 1000 gives
    // 240 and leaves 760 for the list, while 800 would give 192 and is raised to 200. The list's
    // width stops at 0 when the window is narrower than the tree.
    const int treeWidth = std::max(200L, client.right * 24 / 100);
    const int listWidth = std::max(0L, client.right - treeWidth);
    TEXTMETRICA metrics{};
    const HDC context = GetDC(m_detail);
    // A device context starts with a font of its own, so the pane's font must be selected before
    // measuring. The previous one is put back before the context is released.
    const HGDIOBJ previous = SelectObject(context, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsA(context, &metrics);
    SelectObject(context, previous);
    ReleaseDC(m_detail, context);
    // With text 13 pixels high and edges of 2, four lines need 4 * 13 + 2 * 2 + 4 = 60 pixels. In
    // a low window the pane stops at half the height, so the list keeps the other half.
    const int detailHeight =
        std::min(height / 2, static_cast<int>(metrics.tmHeight) * kDetailLines +
                                 2 * GetSystemMetrics(SM_CYEDGE) + 4);
    MoveWindow(m_tree, 0, 0, treeWidth, height, TRUE);
    MoveWindow(m_list, treeWidth, 0, listWidth, height - detailHeight, TRUE);
    MoveWindow(m_detail, treeWidth, height - detailHeight, listWidth, detailHeight, TRUE);
    FitColumns();
}

void Browser::OnCommand(int command) {
    switch (command) {
    case kExportJsonCommand:
        return ExportJson();
    case kExitCommand:
        DestroyWindow(m_window);
        return;
    case kCopyGuidCommand:
        return CopyGuid();
    case kView32Command:
        return SetView(regview::View::Bits32);
    case kView64Command:
        return SetView(regview::View::Bits64);
    case kRefreshCommand:
        return Refresh();
    case kCheckCommand:
        return StartCheck();
    case kAboutCommand:
        return ShowAbout();
    default:
        return;
    }
}

// Ignores the tree's selection changes while m_filling is set, because the code that sets it shows
// the selection itself when it is done. Both the ANSI and the wide form of the notification are
// accepted.
void Browser::OnNotify(const NMHDR& header) {
    if (header.hwndFrom == m_tree &&
        (header.code == TVN_SELCHANGEDA || header.code == TVN_SELCHANGEDW) && !m_filling)
        ShowSelection();
    if (header.hwndFrom == m_list && header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Moving the selection also notifies for the row that loses it. Only the row that gains it
        // refreshes the pane.
        if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED))
            ShowRowDetail();
    }
}

// The argument is a position among the watches that have an event, as counted in Run. If the first
// of two watches has none, position 0 means the second. Only the watch that fired is armed again.
void Browser::OnRegistryChanged(std::size_t watch) {
    std::size_t index = 0;
    for (const auto& each : m_watches)
        if (each->Event() && index++ == watch)
            each->Arm();
    // Setting a timer that is already running restarts it: changes at 0, 60 and 120 milliseconds
    // lead to one refresh at about 220.
    SetTimer(m_window, kRefreshTimer, kRefreshDelayMilliseconds, nullptr);
}

void Browser::SetView(regview::View view) {
    // A running check belongs to the old view, so it is cancelled, and its result dropped, before
    // anything changes.
    StopCheck();
    m_settings.view = view;
    m_roots = std::make_unique<regview::ViewRoots>(view);
    const std::string path = regview::ComponentRegistryPath();
    // Two places are watched: the machine's registrations, through the root opened for this view,
    // and the current user's, below Software.
    m_watches.clear();
    m_watches.push_back(std::make_unique<RegistryWatch>(m_roots->Machine(), path));
    m_watches.push_back(std::make_unique<RegistryWatch>(HKEY_CURRENT_USER, "Software\\" + path));
    const HMENU menu = GetMenu(m_window);
    CheckMenuItem(menu, kView32Command,
                  MF_BYCOMMAND | (view == regview::View::Bits32 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, kView64Command,
                  MF_BYCOMMAND | (view == regview::View::Bits64 ? MF_CHECKED : MF_UNCHECKED));
    // The problems found in the other view must go before Refresh, since ShowSelection would list
    // them whenever nothing is selected.
    m_problems.reset();
    SetStatus(kViewPart, ViewText(view));
    Refresh();
}

// Replaces m_registry as a whole, so pointers from FindComponent don't outlive a call. It needs
// m_roots, which SetView creates.
void Browser::Refresh() {
    m_registry = regview::ReadRegistry(*m_roots);
    FillTree();
    SetStatus(kComponentsPart, Counted(m_registry.components.size(), "component"));
    // While a check runs, this part says so and FinishCheck will write the count. Otherwise the
    // count comes from a check done here without load limits, and its problems aren't kept.
    if (!m_check.joinable())
        SetStatus(kProblemsPart,
                  Counted(regview::CheckRegistry(*m_roots, m_registry, nullptr).problems.size(),
                          "problem"));
    // FillTree suppresses the notifications that would otherwise update the list, so the list is
    // filled explicitly.
    ShowSelection();
}

// The item stores the index of its node rather than a pointer, because m_nodes moves its elements
// as it grows. Items and nodes must therefore be cleared together, as FillTree does.
HTREEITEM Browser::AddItem(HTREEITEM parent, const std::string& text, Node node) {
    m_nodes.push_back(std::move(node));
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(text.c_str());
    insert.item.lParam = static_cast<LPARAM>(m_nodes.size() - 1);
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(m_tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void Browser::FillTree() {
    // The node is copied out first: the lines below delete the items and clear m_nodes, and
    // Reselect needs the old choice to find its new item.
    const std::optional<Node> wanted = SelectedNode();
    m_filling = true;
    SendMessageA(m_tree, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(m_tree);
    m_nodes.clear();
    for (const regview::Category& category : m_registry.categories) {
        const std::string name = regview::ShownName(category.name);
        const HTREEITEM item = AddItem(TVI_ROOT, name, {Node::Kind::Category, name, {}});
        for (const regview::CategoryEntry& entry : category.entries) {
            const Component* component = FindComponent(entry.component);
            // The name from the component's own key is preferred when it could be read; the one
            // stored with the category entry stands in when the component is missing or its name
            // isn't readable.
            const Text& friendlyName = component && component->friendlyName.state == Text::State::Ok
                                           ? component->friendlyName
                                           : entry.friendlyName;
            AddItem(item, ComponentLabel(friendlyName, entry.component),
                    {Node::Kind::Component, name, entry.component});
        }
        // An item can be expanded only once it has children, so this follows the loop that adds
        // them.
        TreeView_Expand(m_tree, item, TVE_EXPAND);
    }
    HTREEITEM uncategorised = nullptr;
    for (const Component& component : m_registry.components) {
        if (!component.categories.empty())
            continue;
        // The group is created on the first component without a category, so it doesn't appear
        // when there is none.
        if (!uncategorised)
            uncategorised =
                AddItem(TVI_ROOT, kUncategorised, {Node::Kind::Uncategorised, kUncategorised, {}});
        AddItem(uncategorised, ComponentLabel(component.friendlyName, component.key),
                {Node::Kind::Component, kUncategorised, component.key});
    }
    if (uncategorised)
        TreeView_Expand(m_tree, uncategorised, TVE_EXPAND);
    Reselect(wanted);
    m_filling = false;
    SendMessageA(m_tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_tree, nullptr, TRUE);
}

// The item of the same kind, category and component as before, if it is
// still there.
void Browser::Reselect(const std::optional<Node>& wanted) {
    if (!wanted)
        return;
    for (HTREEITEM top = TreeView_GetRoot(m_tree); top;
         top = TreeView_GetNextSibling(m_tree, top)) {
        // The tree is two levels deep, so a top item and its children cover a whole branch.
        std::vector<HTREEITEM> items{top};
        for (HTREEITEM child = TreeView_GetChild(m_tree, top); child;
             child = TreeView_GetNextSibling(m_tree, child))
            items.push_back(child);
        for (const HTREEITEM item : items) {
            TVITEMA data{};
            data.mask = TVIF_PARAM;
            data.hItem = item;
            TreeView_GetItem(m_tree, &data);
            const Node& node = m_nodes[static_cast<std::size_t>(data.lParam)];
            // The category is compared too, because a component listed in two categories has two
            // items, and the selection should stay in the same one. Without a match nothing is
            // selected.
            if (node.kind == wanted->kind && node.category == wanted->category &&
                node.key.ansi == wanted->key.ansi && SameText(node.key.text, wanted->key.text)) {
                TreeView_SelectItem(m_tree, item);
                return;
            }
        }
    }
}

// Accepts a GUID, a friendly name or a key name, the names in any case, and selects the first
// match in tree order. Returns false and leaves the selection alone if there is none.
bool Browser::SelectComponent(const std::string& wanted) {
    const regview::KeyName asKey = regview::NameKey(wanted);
    for (HTREEITEM top = TreeView_GetRoot(m_tree); top; top = TreeView_GetNextSibling(m_tree, top))
        for (HTREEITEM item = TreeView_GetChild(m_tree, top); item;
             item = TreeView_GetNextSibling(m_tree, item)) {
            TVITEMA data{};
            data.mask = TVIF_PARAM;
            data.hItem = item;
            TreeView_GetItem(m_tree, &data);
            const Node& node = m_nodes[static_cast<std::size_t>(data.lParam)];
            const Component* component = FindComponent(node.key);
            // GUIDs are compared by value, so differences in how they are written don't matter.
            const bool byGuid =
                asKey.guid && node.key.guid && IsEqualGUID(*asKey.guid, *node.key.guid);
            const bool byName = component && component->friendlyName.state == Text::State::Ok &&
                                SameText(component->friendlyName.value, wanted);
            const bool byKey = node.key.ansi && SameText(node.key.text, wanted);
            if (byGuid || byName || byKey) {
                TreeView_SelectItem(m_tree, item);
                TreeView_EnsureVisible(m_tree, item);
                return true;
            }
        }
    return false;
}

// Returns a copy, which stays valid when FillTree clears m_nodes. The result is empty when nothing
// is selected or the item has no node.
std::optional<Browser::Node> Browser::SelectedNode() const {
    const HTREEITEM item = TreeView_GetSelection(m_tree);
    if (!item)
        return std::nullopt;
    TVITEMA data{};
    data.mask = TVIF_PARAM;
    data.hItem = item;
    if (!TreeView_GetItem(m_tree, &data) || static_cast<std::size_t>(data.lParam) >= m_nodes.size())
        return std::nullopt;
    return m_nodes[static_cast<std::size_t>(data.lParam)];
}

// Keys not marked ansi find nothing. The pointer leads into m_registry and lasts until the next
// Refresh.
const Component* Browser::FindComponent(const regview::KeyName& key) const {
    if (!key.ansi)
        return nullptr;
    for (const Component& component : m_registry.components)
        if (component.key.ansi && SameText(component.key.text, key.text))
            return &component;
    return nullptr;
}

// Without a selection the list shows the last check's problems, or stays empty if there are none
// to show. Selecting an item replaces them by its details, and they come back once nothing is
// selected.
void Browser::ShowSelection() {
    const std::optional<Node> node = SelectedNode();
    if (!node && m_problems)
        return ShowProblems(*m_problems);
    if (node && node->kind == Node::Kind::Component) {
        ShowComponent(*node);
    } else {
        SetColumns(kDetailColumns);
        if (node)
            AddRow({"Category", node->category, "", ""});
    }
    FitColumns();
}

void Browser::ShowComponent(const Node& node) {
    SetColumns(kDetailColumns);
    const Component* found = FindComponent(node.key);
    AddRow({"Registration", "Component", "", regview::ShownKey(node.key)});
    // A category can name a component whose own key is gone, which leaves only this row to show. A
    // key that isn't ansi was never looked up, so it is reported as not read.
    if (!found) {
        AddRow({"Registration", "Component key", "",
                node.key.ansi ? "(component key missing)" : "(not read)"});
        return;
    }
    // The details are read into a copy, at the moment the component is shown, so m_registry keeps
    // just what ReadRegistry delivered.
    Component component = *found;
    regview::ReadDetails(*m_roots, component);
    AddRow({"Registration", "Friendly Name", "", regview::ShownText(component.friendlyName)});
    AddRow({"Registration", "File", "", regview::ShownText(component.file)});
    AddRow({"Registration", "Media Format", "", regview::ShownText(component.mediaFormat)});
    AddRow({"Registration", "Class Name", "", regview::ShownText(component.className)});
    std::string categories;
    for (const std::string& category : component.categories)
        categories += (categories.empty() ? "" : ", ") + Shown(category);
    AddRow({"Registration", "Categories", "", categories.empty() ? "-" : categories});
    for (const regview::Value& value : component.properties)
        AddRow({"Property", regview::ShownName({value.name, value.ansiName}),
                regview::ShownType(value.type), regview::ShownValue(value)});
    for (const regview::ObjectIdMapping& mapping : component.objectIds)
        AddRow({"Object ID", regview::ShownName(mapping.objectName),
                mapping.perUser ? "user" : "machine", regview::ShownMapping(mapping)});
    for (const regview::ObjectSettings& object : component.objects)
        AddRow({"Object", regview::ShownKey(object.object), object.name ? Shown(*object.name) : "-",
                "machine: " + regview::ShownClients(object.machineClients) +
                    "; user: " + regview::ShownClients(object.userClients) +
                    "; default: " + (object.defaultSettings ? "yes" : "no")});
}

void Browser::ShowProblems(const CheckResult& result) {
    SetColumns(kProblemColumns);
    for (const regview::Problem& problem : result.problems)
        AddRow({problem.kind, regview::ShownComponent(problem),
                regview::Printable(problem.category), regview::Printable(problem.detail)});
    FitColumns();
    if (result.problems.empty())
        return SetDetail(regview::CheckedText(result, true) + ": no problem found");
    // The first problem's whole detail, its fix included, is shown at once.
    ListView_SetItemState(m_list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The selected row in the pane below the list: its cells, then the last one,
// which holds the detail, in full.
void Browser::ShowRowDetail() {
    const int row = ListView_GetNextItem(m_list, -1, LVNI_SELECTED);
    const HWND header = ListView_GetHeader(m_list);
    const int columns = header ? Header_GetItemCount(header) : 0;
    if (row < 0 || columns == 0)
        return SetDetail("");
    std::string text;
    for (int column = 0; column < columns; ++column) {
        // A cell longer than 4095 characters is cut to fit this buffer.
        char cell[4096] = {};
        ListView_GetItemText(m_list, row, column, cell, sizeof cell);
        // Empty cells are skipped except the last: "Registration", "File", "", "a.dll" becomes
        // "Registration, File:" with "a.dll" on the next line. The edit control needs both
        // characters of the line break.
        if (column + 1 == columns)
            text += ":\r\n" + std::string(cell);
        else if (cell[0])
            text += (text.empty() ? "" : ", ") + std::string(cell);
    }
    SetDetail(text);
}

void Browser::SetDetail(const std::string& text) { SetWindowTextA(m_detail, text.c_str()); }

void Browser::SetColumns(const std::vector<Column>& columns) {
    SendMessageA(m_list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(m_list);
    SetDetail("");
    // Deletes the first column again and again until the call fails, which means that none is
    // left.
    while (ListView_DeleteColumn(m_list, 0)) {
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = columns[i].width;
        column.pszText = const_cast<char*>(columns[i].title);
        SendMessageA(m_list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageA(m_list, WM_SETREDRAW, TRUE, 0);
}

// Needs at least one cell. The first creates the row at the end of the list and the others are set
// as its subitems, in the order of the current columns.
void Browser::AddRow(const std::vector<std::string>& cells) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(m_list);
    item.pszText = const_cast<char*>(cells[0].c_str());
    const auto row =
        static_cast<int>(SendMessageA(m_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
        return;
    for (std::size_t column = 1; column < cells.size(); ++column) {
        LVITEMA cell{};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = const_cast<char*>(cells[column].c_str());
        SendMessageA(m_list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell));
    }
}

void Browser::FitColumns() {
    const HWND header = ListView_GetHeader(m_list);
    const int columns = header ? Header_GetItemCount(header) : 0;
    RECT client{};
    GetClientRect(m_list, &client);
    int used = 0;
    for (int column = 0; column < columns; ++column) {
        char title[64] = {};
        LVCOLUMNA data{};
        data.mask = LVCF_TEXT;
        data.pszText = title;
        data.cchTextMax = sizeof title;
        ListView_GetColumn(m_list, column, &data);
        // This width fits the cells but not the title, so the title is measured separately and the
        // larger one wins: cells of 50 pixels under a title of 40 give 40 + 20 = 60.
        ListView_SetColumnWidth(m_list, column, LVSCW_AUTOSIZE);
        int width = std::max(ListView_GetColumnWidth(m_list, column),
                             ListView_GetStringWidth(m_list, title) + kTitleMargin);
        // The last column also fills what is left: in a list 760 pixels wide whose other columns
        // use 400, it gets at least 360.
        if (column + 1 == columns)
            width = std::max(width, static_cast<int>(client.right) - used);
        ListView_SetColumnWidth(m_list, column, width);
        used += width;
    }
}

void Browser::SetStatus(int part, const std::string& text) {
    SendMessageA(m_status, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(text.c_str()));
}

void Browser::StartCheck() {
    // The thread stays joinable after its work is done, until FinishCheck joins it, so this also
    // refuses a second check while the first result is waiting to be collected.
    if (m_check.joinable() || !static_cast<bool>(m_cancelCheck))
        return;
    const regview::View view = m_settings.view;
    // A browser without the view's child program refuses at once, and names
    // the one that can check, instead of failing every component.
    if (const std::optional<std::string> refusal = regview::LoadCheckRefusal(
            view, "VLBrowser.exe", "--view " + std::to_string(regview::Bits(view)))) {
        const std::string text = "Check cannot run here: " + *refusal;
        SetStatus(kMessagePart, text);
        SetDetail(text);
        return;
    }
    // An earlier StopCheck leaves the event set, and the new check would be cancelled from the
    // start.
    ResetEvent(m_cancelCheck.Get());
    SetStatus(kProblemsPart, kChecking);
    SetStatus(kMessagePart, "");
    EnableMenuItem(GetMenu(m_window), kCheckCommand, MF_BYCOMMAND | MF_GRAYED);
    const HWND window = m_window;
    const regview::LoadLimits limits{m_settings.timeoutSeconds, m_cancelCheck.Get()};
    // The thread opens its own roots and reads its own registry, so Refresh can replace m_roots
    // and m_registry meanwhile. Through this object it reaches only m_checked and its lock.
    m_check = std::thread([this, window, view, limits] {
        const regview::ViewRoots roots(view);
        const regview::Registry registry = regview::ReadRegistry(roots);
        CheckResult result = regview::CheckRegistry(roots, registry, &limits);
        {
            const std::lock_guard<std::mutex> hold(m_checkedLock);
            m_checked = std::move(result);
        }
        // The message is posted after the result is stored, so FinishCheck finds it. Posting
        // doesn't wait for the window's thread; sending could deadlock with StopCheck, which
        // blocks that thread in join.
        PostMessageA(window, kCheckedMessage, 0, 0);
    });
}

void Browser::FinishCheck() {
    // If StopCheck has already joined the thread, its message may still be in the queue and has
    // nothing to collect.
    if (!m_check.joinable())
        return;
    m_check.join();
    EnableMenuItem(GetMenu(m_window), kCheckCommand, MF_BYCOMMAND | MF_ENABLED);
    {
        const std::lock_guard<std::mutex> hold(m_checkedLock);
        m_problems = std::move(m_checked);
        // An optional that was moved from still holds a value, so it is emptied explicitly.
        m_checked.reset();
    }
    if (!m_problems)
        return;
    SetStatus(kProblemsPart, Counted(m_problems->problems.size(), "problem"));
    SetStatus(kMessagePart, regview::CheckedText(*m_problems, false));
    // Clearing the selection is what makes ShowSelection list the problems. It is called directly,
    // with the notification suppressed, because no notification would come if nothing was selected
    // before.
    m_filling = true;
    TreeView_SelectItem(m_tree, nullptr);
    m_filling = false;
    ShowSelection();
}

// Blocks until the thread has noticed the event and ended, then drops its result. The message it
// may have posted is left in the queue. Does nothing when no check is running.
void Browser::StopCheck() {
    if (!m_check.joinable())
        return;
    SetEvent(m_cancelCheck.Get());
    m_check.join();
    EnableMenuItem(GetMenu(m_window), kCheckCommand, MF_BYCOMMAND | MF_ENABLED);
    const std::lock_guard<std::mutex> hold(m_checkedLock);
    m_checked.reset();
}

void Browser::ExportJson() {
    char path[MAX_PATH] = "components.json";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window;
    // The filter is a list of label and pattern pairs, each ended by a null. The literal's own
    // terminator adds the second null that ends the list.
    dialog.lpstrFilter = "JSON documents (*.json)\0*.json\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrDefExt = "json";
    dialog.lpstrTitle = "Export JSON";
    // OFN_NOCHANGEDIR keeps the dialog from changing the program's current directory to the folder
    // the user picks.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // Cancelling also ends here, without a message.
    if (!GetSaveFileNameA(&dialog))
        return;
    std::FILE* file = std::fopen(path, "wb");
    bool written = false;
    if (file) {
        static_cast<void>(
            regview::WriteListing(m_registry, m_settings.view, {}, {file, stderr, true}));
        written = std::ferror(file) == 0;
        // Closing writes out what is still buffered, so it can fail even if all earlier writes
        // succeeded. It stands before the && so that the file is closed in either case.
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        MessageBoxA(m_window, ("Could not write " + std::string(path)).c_str(), kWindowTitle,
                    MB_OK | MB_ICONERROR);
        return;
    }
    SetStatus(kMessagePart, "Exported to " + std::string(path));
}

void Browser::CopyGuid() {
    const std::optional<Node> node = SelectedNode();
    // Categories and components whose key isn't a GUID have nothing to copy, so the status bar
    // says what to select.
    if (!node || node->kind != Node::Kind::Component || !node->key.guid) {
        SetStatus(kMessagePart, "Select a component named by a GUID to copy its GUID");
        return;
    }
    const std::string guid = GuidText(*node->key.guid);
    SetStatus(kMessagePart,
              PutOnClipboard(m_window, guid) ? "Copied " + guid : "Could not copy " + guid);
}

void Browser::ShowAbout() {
    // VELORA_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    MessageBoxA(m_window,
                "Velora Component Browser " VELORA_VERSION "\n\n"
                "Shows the component registry of one registry view: categories, components "
                "and their registration, properties, object identifiers and objects. Check "
                "also creates each component in a process of its own.",
                "About", MB_OK | MB_ICONINFORMATION);
}

} // namespace velora::browser
