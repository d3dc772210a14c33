// VLBrowser: the component registry in a window; see --help.
#include "Browser.h"
#include "BrowserIds.h"
#include "ComApartment.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace velora;

namespace {

constexpr const char* kUsage =
    "Usage: VLBrowser [--view 32|64] [--select NAME|GUID] [--timeout S]\n"
    "       VLBrowser --help\n"
    "Shows the component registry below HKEY_LOCAL_MACHINE\\SOFTWARE\\Velora\\Component "
    "Installed in a window, and follows its changes.\n"
    "  --view 32|64         the registry view shown first (default: this program's own)\n"
    "  --select NAME|GUID   the component selected at start\n"
    "  --timeout S          how long Check lets a component take to be created "
    "(default: 10 s)\n";

// The arguments as the C runtime gives them, in the ANSI code page.
std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return arguments;
    for (int i = 1; i < count; ++i) {
        // The length of -1 makes the size count the terminating zero: "--view" gives 7, and the
        // resize below cuts the word back to 6. A failed conversion gives 0; one byte is kept even
        // then, so that the resize has something to remove and an empty word results.
        const int size = WideCharToMultiByte(CP_ACP, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_ACP, 0, words[i], -1, word.data(), size, nullptr, nullptr);
        word.resize(word.size() - 1);
        arguments.push_back(word);
    }
    // The array and its strings are one allocation, so this single call frees both.
    LocalFree(words);
    return arguments;
}

// A message on stdout (stderr for an error) when there is one, in a box
// otherwise.
void Tell(const std::string& text, bool error) {
    const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (stream && stream != INVALID_HANDLE_VALUE &&
        WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return;
    MessageBoxA(nullptr, text.c_str(), browser::kWindowTitle,
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::optional<std::string> Parse(const std::vector<std::string>& arguments,
                                 browser::Settings& settings, bool& help) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            help = true;
            continue;
        }
        if (argument != "--view" && argument != "--select" && argument != "--timeout")
            return (argument.empty() || argument[0] != '-' ? "unexpected argument "
                                                           : "unknown option ") +
                   argument;
        if (i + 1 == arguments.size())
            return argument + " needs a value";
        const std::string& value = arguments[++i];
        if (argument == "--select") {
            settings.select = value;
        } else if (argument == "--view") {
            if (value != "32" && value != "64")
                return "--view takes 32 or 64, not \"" + value + "\"";
            settings.view = value == "32" ? regview::View::Bits32 : regview::View::Bits64;
        } else {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || value[0] == '-' || seconds == 0 ||
                seconds > regview::kLongestLoadTimeout)
                return "--timeout takes a number of seconds from 1 to " +
                       std::to_string(regview::kLongestLoadTimeout) + ", not \"" + value + "\"";
            settings.timeoutSeconds = seconds;
        }
    }
    return std::nullopt;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    browser::Settings settings;
    bool help = false;
    if (const std::optional<std::string> complaint = Parse(Arguments(), settings, help)) {
        Tell("VLBrowser: " + *complaint + " (see VLBrowser --help)\n", true);
        return 2;
    }
    if (help) {
        Tell(kUsage, false);
        return 0;
    }
    const ComApartment com(COINIT_APARTMENTTHREADED); // the save dialog's shell parts want one
    // Declared after `com`, so it is destroyed before it.
    browser::Browser browser(settings);
    if (!browser.Create(instance, show)) {
        Tell("VLBrowser: cannot create its window (error " + std::to_string(GetLastError()) + ")\n",
             true);
        return 1;
    }
    return browser.Run();
}
