// The browser's main window: a tree of categories and their components, a
// list of the selected component's registration, a status bar; kept up to
// date by registry change notification.
#pragma once

#include "Checks.h"
#include "LoadCheck.h"
#include "Owner.h"
#include "RegistryModel.h"
#include "RegistryWatch.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velora::browser {

struct Settings {
    regview::View view = regview::OwnView();
    std::optional<std::string> select;
    unsigned long timeoutSeconds = regview::kDefaultLoadTimeout;
};

class Browser {
public:
    explicit Browser(const Settings& settings);
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    ~Browser();

    struct Column {
        const char* title;
        int width;
    };

    // Creates and shows the window; false when it cannot be created.
    [[nodiscard]] bool Create(HINSTANCE instance, int show);
    // Runs the message loop until the window is closed; the exit code.
    int Run();

private:
    // What a tree item stands for.
    struct Node {
        enum class Kind { Category, Component, Uncategorised };
        Kind kind;
        std::string category; // a category's name as shown, or that of a component item
        regview::KeyName key; // a component item's key
    };

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateChildren();
    void Layout();
    void OnCommand(int command);
    void OnNotify(const NMHDR& header);
    void OnRegistryChanged(std::size_t watch);

    void SetView(regview::View view);
    void Refresh();
    void FillTree();
    HTREEITEM AddItem(HTREEITEM parent, const std::string& text, Node node);
    void Reselect(const std::optional<Node>& wanted);
    [[nodiscard]] bool SelectComponent(const std::string& wanted);
    void ShowSelection();
    void ShowComponent(const Node& node);
    void ShowProblems(const regview::CheckResult& result);
    void ShowRowDetail();
    void SetColumns(const std::vector<Column>& columns);
    // The widths of the list's columns: each as wide as its title and its
    // widest cell, the last one at least as wide as the rest of the list.
    void FitColumns();
    void AddRow(const std::vector<std::string>& cells);
    void SetStatus(int part, const std::string& text);
    void SetDetail(const std::string& text);

    void StartCheck();
    void FinishCheck();
    void StopCheck();
    void ExportJson();
    void CopyGuid();
    void ShowAbout();

    [[nodiscard]] std::optional<Node> SelectedNode() const;
    [[nodiscard]] const regview::Component* FindComponent(const regview::KeyName& key) const;

    Settings m_settings;
    HWND m_window = nullptr;
    HWND m_tree = nullptr;
    HWND m_list = nullptr;
    HWND m_detail = nullptr; // the selected row's whole text, wrapped
    HWND m_status = nullptr;
    HACCEL m_accelerators = nullptr;

    std::unique_ptr<regview::ViewRoots> m_roots;
    regview::Registry m_registry;
    std::vector<Node> m_nodes; // tree items' lParam index this
    std::vector<std::unique_ptr<RegistryWatch>> m_watches;
    bool m_filling = false; // selection changes while the tree is rebuilt are not shown
    // The last check's problems, shown while no tree item is selected.
    std::optional<regview::CheckResult> m_problems;

    // The check runs on a thread of its own, so that the window keeps
    // answering while components are created; it leaves its result here.
    UniqueHandle m_cancelCheck;
    std::thread m_check;
    std::mutex m_checkedLock;
    std::optional<regview::CheckResult> m_checked;
};

} // namespace velora::browser
