#include "Places.h"

#include "PeImage.h"

#include <windows.h>

#include <cstdlib>

namespace velora::regview {
namespace {

constexpr const char* kPackageFolder = "Velora";

struct BuildTree {
    View view;
    const char* folder;  // below the source tree
    const char* machine; // as the build is named
};
constexpr BuildTree kBuilds[] = {{View::Bits32, "build", "i686"},
                                 {View::Bits64, "build-x86_64", "x86_64"}};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           lstrcmpiA(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// The source tree that holds this program's build, when it runs from one's
// bin folder.
std::optional<std::string> SourceTree() {
    const std::string folder = ProgramFolder();
    for (const BuildTree& build : kBuilds) {
        const std::string bin = std::string("\\") + build.folder + "\\bin";
        if (EndsWith(folder, bin) && folder.size() > bin.size())
            return folder.substr(0, folder.size() - bin.size());
    }
    return std::nullopt;
}

const BuildTree& BuildOf(View view) { return kBuilds[view == View::Bits32 ? 0 : 1]; }

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? value : "";
}

// The Program Files folder of the view's architecture.
std::string ProgramFiles(View view) {
    const std::string folder =
        Environment(view == View::Bits32 ? "ProgramFiles(x86)" : "ProgramW6432");
    return folder.empty() ? Environment("ProgramFiles") : folder;
}

std::string PackageFolder(View view) { return ProgramFiles(view) + "\\" + kPackageFolder; }

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Quoted(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

// Every folder that may hold a module of ours, this program's first.
std::vector<std::string> Folders() {
    std::vector<std::string> folders{ProgramFolder()};
    if (const std::optional<std::string> tree = SourceTree())
        for (const BuildTree& build : kBuilds) {
            folders.push_back(*tree + "\\" + build.folder + "\\bin");
            folders.push_back(*tree + "\\" + build.folder + "\\install\\bin");
        }
    folders.push_back(PackageFolder(View::Bits32));
    folders.push_back(PackageFolder(View::Bits64));
    return folders;
}

} // namespace

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    const std::size_t separator = folder.find_last_of("\\/");
    return separator == std::string::npos ? folder : folder.substr(0, separator);
}

std::string ProgramsFolder(View view) {
    if (view == OwnView())
        return ProgramFolder();
    if (const std::optional<std::string> tree = SourceTree())
        return *tree + "\\" + BuildOf(view).folder + "\\bin";
    return PackageFolder(view);
}

std::string ProgramsFolderSource(View view) {
    if (view != OwnView() && SourceTree())
        return std::string("the ") + BuildOf(view).machine + " build";
    return "the " + std::to_string(Bits(view)) + "-bit package";
}

std::string ProgramCommand(View view, const std::string& program, const std::string& arguments) {
    const std::string path = ProgramsFolder(view) + "\\" + program;
    std::string command = Quoted(path) + (arguments.empty() ? "" : " " + arguments);
    if (!Exists(path))
        command += " (not there yet: " + ProgramsFolderSource(view) + " puts it there)";
    return command;
}

std::optional<std::string> FindModuleCopy(const std::string& name, WORD machine,
                                          const std::string& except) {
    for (const std::string& folder : Folders()) {
        const std::string path = folder + "\\" + name;
        if (lstrcmpiA(path.c_str(), except.c_str()) == 0 || !Exists(path))
            continue;
        const PeImage image(path);
        if (image.GetState() == PeImage::State::Ok && image.Machine() == machine)
            return path;
    }
    return std::nullopt;
}

} // namespace velora::regview
