// What another program needs to find the browser's window and its controls,
// and the commands of its menu.
#pragma once

namespace velora::browser {

inline constexpr const char* kWindowClass = "VeloraComponentBrowser";
inline constexpr const char* kWindowTitle = "Velora Component Browser";

// Child window identifiers.
inline constexpr int kTreeId = 101;
inline constexpr int kListId = 102;
inline constexpr int kStatusId = 103;
// Below the list: the selected row's whole text, wrapped.
inline constexpr int kDetailId = 104;

// Status bar parts.
inline constexpr int kViewPart = 0;
inline constexpr int kComponentsPart = 1;
inline constexpr int kProblemsPart = 2;
inline constexpr int kMessagePart = 3;

// Menu commands (WM_COMMAND), above the dialog identifiers IDOK and IDCANCEL.
inline constexpr int kExportJsonCommand = 201;
inline constexpr int kExitCommand = 202;
inline constexpr int kCopyGuidCommand = 203;
inline constexpr int kView32Command = 204;
inline constexpr int kView64Command = 205;
inline constexpr int kRefreshCommand = 206;
inline constexpr int kCheckCommand = 207;
inline constexpr int kAboutCommand = 208;

// The status text while a check runs.
inline constexpr const char* kChecking = "Checking...";

} // namespace velora::browser
