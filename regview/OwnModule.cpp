#include "OwnModule.h"

#include "PeImage.h"
#include "Places.h"
#include "RegistryModel.h"
#include "SystemText.h"

namespace velora::regview {
namespace {

std::string SystemText(DWORD error, const std::string& file) {
    const std::string message = SystemMessage(error, file);
    return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

std::string Restore(const std::string& what) { return "restore " + what + " beside VLRegView.exe"; }

// Why loading failed with `error` (the file is not there, is no library, is
// of the other architecture, or a library it needs did not load) and what
// mends it.
std::string CauseAndRemedy(DWORD error) {
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, kOwnModule, nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return "it is not in " + ProgramFolder() + ", beside the program; " + Restore("it");
    const PeImage image(found);
    if (image.GetState() != PeImage::State::Ok)
        return std::string(found) + " is not a Windows library; " + Restore("it");
    if (image.Machine() != Machine(OwnView()))
        return std::string(found) + " is built for " + MachineName(image.Machine()) +
               ", this program for " + MachineName(Machine(OwnView())) + "; " +
               Restore("its " + MachineName(Machine(OwnView())) + " build");
    return std::string(found) + " did not load (" + SystemText(error, found) +
           "): a library it needs is missing beside it or of the other architecture; " +
           Restore("the libraries it needs");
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
    if (m_module.Get())
        return;
    const DWORD error = GetLastError();
    m_problem =
        std::string("cannot load its own module ") + kOwnModule + ": " + CauseAndRemedy(error);
}

} // namespace velora::regview
