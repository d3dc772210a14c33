#include "OwnModule.h"

#include "PeImage.h"
#include "RegistryModel.h"
#include "SystemText.h"

namespace velora::regview {
namespace {

std::string SystemText(DWORD error) {
    const std::string message = SystemMessage(error);
    return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    const std::size_t separator = folder.find_last_of('\\');
    return separator == std::string::npos ? folder : folder.substr(0, separator);
}

// What to run instead: the viewer of the other architecture reads this view
// as well.
std::string Instead(const std::string& restore) {
    return "restore " + restore + " beside VLRegView.exe, or check this view with the " +
           "VLRegView.exe of the other architecture: VLRegView.exe --view " +
           std::to_string(Bits(OwnView())) + " --check";
}

// Why loading failed with `error` (the file is not there, is no library, is
// of the other architecture, or a library it needs did not load) and what
// mends it.
std::string CauseAndRemedy(DWORD error) {
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, kOwnModule, nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return "it is not in " + ProgramFolder() + ", beside the program; " + Instead("it");
    const PeImage image(found);
    if (image.GetState() != PeImage::State::Ok)
        return std::string(found) + " is not a Windows library; " + Instead("it");
    if (image.Machine() != Machine(OwnView()))
        return std::string(found) + " is built for " + MachineName(image.Machine()) +
               ", this program for " + MachineName(Machine(OwnView())) + "; " +
               Instead("its " + MachineName(Machine(OwnView())) + " build");
    return std::string(found) + " did not load (" + SystemText(error) +
           "): a library it needs is missing beside it or of the other architecture; " +
           Instead("the libraries it needs");
}

// Loads without the system's error box, which Windows may show for a damaged
// image: the failure is reported on the command line.
HMODULE LoadQuietly(const char* name) {
    DWORD previous = 0;
    const BOOL quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    const HMODULE module = LoadLibraryA(name);
    const DWORD error = GetLastError();
    if (quiet)
        SetThreadErrorMode(previous, nullptr);
    SetLastError(error);
    return module;
}

} // namespace

OwnModule::OwnModule() : m_module(LoadQuietly(kOwnModule)) {
    if (m_module)
        return;
    const DWORD error = GetLastError();
    m_problem =
        std::string("cannot load its own module ") + kOwnModule + ": " + CauseAndRemedy(error);
}

OwnModule::~OwnModule() {
    if (m_module)
        FreeLibrary(m_module);
}

} // namespace velora::regview
