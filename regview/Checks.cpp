#include "Checks.h"

#include "GuidText.h"
#include "Json.h"
#include "PeImage.h"
#include "Places.h"
#include "Shown.h"

#include <windows.h>

#include <algorithm>

namespace velora::regview {
namespace {

bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// A host plug-in module imports the host's core library; the host creates its
// components through the factories the module announces, so such a library
// needs no class-object export.
constexpr const char* kHostCoreLibrary = "MoxCore.mox";

// Why a library file cannot serve the view, or nothing when it can.
std::optional<std::string> ImageProblem(const PeImage& image, View view, const std::string& path) {
    if (image.Machine() == Machine(view))
        return std::nullopt;
    return path + " is built for " + MachineName(image.Machine()) + "; " + ViewName(view) +
           " loads " + MachineName(Machine(view));
}

// A file name without a folder is found as the loader finds it.
std::string Located(const std::string& path) {
    if (path.find_first_of("\\/") != std::string::npos)
        return path;
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? found : path;
}

// A writer component, as self-registration describes one: a component of a
// host plug-in module with a media format. Its encoder filter is the COM
// class registered under the component's own GUID.
bool IsWriter(const Component& component, const PeImage& file) {
    return component.mediaFormat.state == Text::State::Ok && !component.mediaFormat.value.empty() &&
           file.Imports(kHostCoreLibrary);
}

// Each problem's detail names the cause, then "; fix: " and what mends it:
// the command with the view's own regsvr32 or reg flag, or "restore the file"
// where registering again cannot help.

// The regsvr32 that registers into the view: on a 64-bit system the 32-bit
// one lives in the system's 32-bit folder.
std::string Regsvr32(View view) {
    char folder[MAX_PATH] = {};
    UINT length = view == View::Bits32 ? GetSystemWow64DirectoryA(folder, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH)
        length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return "regsvr32.exe";
    return std::string(folder, length) + "\\regsvr32.exe";
}

std::string RegFlag(View view) { return "/reg:" + std::to_string(Bits(view)); }

std::string FileName(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

constexpr const char* kRestore = "; fix: restore the file";

// A file that is gone: restored, or, when a copy built for the view lies in a
// build or install folder, that copy registered instead.
std::string RestoreOrRegisterCopy(View view, const std::string& path) {
    const std::optional<std::string> copy = FindModuleCopy(FileName(path), Machine(view), path);
    if (!copy)
        return kRestore;
    return std::string(kRestore) + ", or register the copy in " +
           copy->substr(0, copy->find_last_of('\\')) + ": " + Regsvr32(view) + " " + Quoted(*copy);
}

// Registering the library again writes its components' keys and entries anew.
std::string RegisterAgain(View view, const std::string& library) {
    return "; fix: register the library that serves the component again: " + Regsvr32(view) + " " +
           library;
}

constexpr const char* kUnknownLibrary = "<its library>";

// A library of the other architecture: the view needs the build of its own,
// named where a build or install folder holds it.
std::string RegisterOwnBuild(View view, const std::string& path) {
    const std::optional<std::string> copy = FindModuleCopy(FileName(path), Machine(view), path);
    return "; fix: register the " + MachineName(Machine(view)) + " build of " + FileName(path) +
           ": " + Regsvr32(view) + " " +
           (copy ? Quoted(*copy) : "<that build's folder>\\" + FileName(path));
}

std::string RegDelete(View view, const std::string& commandPath) {
    return "reg delete " + Quoted(commandPath) + " " + RegFlag(view) + " /f";
}

std::string RemoveKey(View view, const std::string& commandPath) {
    return "; fix: remove it: " + RegDelete(view, commandPath);
}

constexpr const char* kRemoveUnnamed =
    "; fix: remove it with a registry editor (no ANSI command can name it)";

void CheckEncoderFilter(const ViewRoots& roots, const Component& component,
                        std::vector<Problem>& problems) {
    const View view = roots.GetView();
    const std::string filterClass = "encoder filter class " + GuidText(*component.key.guid);
    const std::string registerServer =
        "; fix: register the encoder filter's server: " + Regsvr32(view) + " <its server>";
    const auto report = [&](const std::string& detail) {
        problems.push_back(
            {"encoder-filter-missing", component.key, component.friendlyName, "", detail});
    };
    const Text server = ReadClassServer(roots, *component.key.guid);
    if (server.state == Text::State::Missing)
        return report(filterClass + " is not registered in " + ViewName(view) + registerServer);
    if (server.state != Text::State::Ok || server.value.empty())
        return report(filterClass + ": its InprocServer32 value is " +
                      (server.state == Text::State::Ok ? "empty" : "no usable text") +
                      registerServer);
    const std::string path = Located(server.value);
    const PeImage image(path);
    if (image.GetState() == PeImage::State::Missing)
        return report(filterClass + ": its server " + path + " is missing" +
                      RestoreOrRegisterCopy(view, path));
    if (image.GetState() == PeImage::State::NotImage)
        return report(filterClass + ": its server " + path + " is not a library" + kRestore);
    if (const std::optional<std::string> wrong = ImageProblem(image, view, path))
        report(filterClass + ": its server " + *wrong + RegisterOwnBuild(view, path));
}

void CheckFile(const ViewRoots& roots, const Component& component, std::vector<Problem>& problems) {
    const View view = roots.GetView();
    const auto report = [&](const char* kind, const std::string& detail) {
        problems.push_back({kind, component.key, component.friendlyName, "", detail});
    };
    if (component.file.state != Text::State::Ok || component.file.value.empty())
        return report("file-value", std::string("\"File\" is ") +
                                        (component.file.state == Text::State::Ok
                                             ? "empty"
                                             : TextStateName(component.file)) +
                                        RegisterAgain(view, kUnknownLibrary));
    const std::string& path = component.file.value;
    const PeImage file(path);
    if (file.GetState() == PeImage::State::Missing)
        return report("file-missing", path + " is missing" + RestoreOrRegisterCopy(view, path));
    if (file.GetState() == PeImage::State::NotImage)
        return report("file-not-loadable", path + " is not a Windows library" + kRestore);
    if (const std::optional<std::string> wrong = ImageProblem(file, view, path))
        return report("file-wrong-architecture", *wrong + RegisterOwnBuild(view, path));
    if (!file.Exports("DllGetClassObject") && !file.Imports(kHostCoreLibrary))
        return report("no-class-object-export", path + " exports no \"DllGetClassObject\"" +
                                                    RegisterAgain(view, kUnknownLibrary));
    if (component.key.guid && IsWriter(component, file))
        CheckEncoderFilter(roots, component, problems);
}

// The library to name when registering a component again: its "File" when
// that is a usable text.
std::string LibraryOf(const Component& component) {
    return component.file.state == Text::State::Ok && !component.file.value.empty()
               ? Quoted(component.file.value)
               : kUnknownLibrary;
}

void CheckComponents(const ViewRoots& roots, const Registry& registry,
                     std::vector<Problem>& problems) {
    const View view = roots.GetView();
    for (const Component& component : registry.components) {
        if (!component.key.ansi) {
            problems.push_back({"not-a-guid", component.key, Text{}, "",
                                std::string("component key, not an ANSI name") + kRemoveUnnamed});
            continue;
        }
        if (!component.key.guid)
            problems.push_back(
                {"not-a-guid", component.key, component.friendlyName, "",
                 "component key" + RemoveKey(view, ComponentKeyCommandPath(component.key))});
        CheckFile(roots, component, problems);
        if (component.categories.empty())
            problems.push_back({"no-category", component.key, component.friendlyName, "",
                                "in no category" + RegisterAgain(view, LibraryOf(component))});
    }
}

void CheckCategoryEntries(const ViewRoots& roots, const Registry& registry,
                          std::vector<Problem>& problems) {
    const View view = roots.GetView();
    for (const Category& category : registry.categories)
        for (const CategoryEntry& entry : category.entries) {
            const std::string& in = category.name.text;
            if (!entry.component.ansi) {
                problems.push_back(
                    {"not-a-guid", entry.component, Text{}, in,
                     std::string("category entry, not an ANSI name") + kRemoveUnnamed});
                continue;
            }
            const std::string entryPath = CategoryEntryCommandPath(in, entry.component);
            if (!entry.component.guid)
                problems.push_back({"not-a-guid", entry.component, entry.friendlyName, in,
                                    "category entry" + RemoveKey(view, entryPath)});
            if (!entry.componentKeyExists)
                problems.push_back(
                    {"component-key-gone", entry.component, entry.friendlyName, in,
                     "the category entry has no component key" +
                         RegisterAgain(view, kUnknownLibrary) +
                         "; or, for a component removed for good, remove the entry: " +
                         RegDelete(view, entryPath)});
        }
}

// Whether the checks above found the component unusable already.
bool HasComponentProblem(const std::vector<Problem>& problems, const Component& component) {
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& problem) {
        return problem.kind != "no-category" && problem.category.empty() &&
               problem.component.ansi && SameText(problem.component.text, component.key.text);
    });
}

// Creates each component that passed the checks in a child process of the
// view's architecture; the number created and released.
std::size_t CheckLoading(const ViewRoots& roots, const Registry& registry, const LoadLimits& limits,
                         std::vector<Problem>& problems) {
    std::size_t created = 0;
    for (const Component& component : registry.components) {
        if (limits.cancel && WaitForSingleObject(limits.cancel, 0) == WAIT_OBJECT_0)
            break;
        if (!component.key.guid || HasComponentProblem(problems, component))
            continue;
        const PeImage file(component.file.value);
        const LoadRequest request{
            *component.key.guid, IsWriter(component, file), component.file.value,
            component.className.state == Text::State::Ok ? component.className.value : ""};
        if (std::optional<LoadProblem> found = CheckLoading(roots.GetView(), request, limits))
            problems.push_back(
                {found->kind, component.key, component.friendlyName, "", found->detail});
        else
            ++created;
    }
    return created;
}

std::string JsonProblem(const Problem& problem) {
    return "{\"kind\": " + Json(problem.kind) + ", \"component\": " + JsonKey(problem.component) +
           ", \"friendlyName\": " + JsonText(problem.friendlyName) +
           ", \"category\": " + (problem.category.empty() ? "null" : Json(problem.category)) +
           ", \"detail\": " + Json(problem.detail) + "}";
}

} // namespace

CheckResult CheckRegistry(const ViewRoots& roots, const Registry& registry,
                          const LoadLimits* load) {
    CheckResult result;
    result.view = roots.GetView();
    result.components = registry.components.size();
    CheckComponents(roots, registry, result.problems);
    CheckCategoryEntries(roots, registry, result.problems);
    if (load) {
        result.loadChecked = true;
        result.created = CheckLoading(roots, registry, *load, result.problems);
    }
    return result;
}

std::string ShownComponent(const Problem& problem) {
    std::string where = ShownKey(problem.component);
    if (problem.friendlyName.state == Text::State::Ok)
        where += " (" + Printable(problem.friendlyName.value) + ")";
    return where;
}

std::string CheckedText(const CheckResult& result, bool inView) {
    std::string text = Counted(result.components, "component", "components") + " checked";
    if (inView)
        text += " in " + ViewName(result.view);
    if (!result.loadChecked)
        return text + " (registration and files)";
    return text + ", " + std::to_string(result.created) + " created and released in a " +
           std::to_string(Bits(result.view)) + "-bit child";
}

void WriteCheck(const CheckResult& result, const Output& output) {
    if (output.json) {
        std::fprintf(output.out, "{\"view\": %d, \"components\": %zu, \"problems\": %s}\n",
                     Bits(result.view), result.components,
                     JsonArray(result.problems, JsonProblem).c_str());
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Problem& problem : result.problems)
        rows.push_back({problem.kind,
                        ShownComponent(problem) +
                            (problem.category.empty() ? "" : " in " + Printable(problem.category)),
                        Printable(problem.detail)});
    PrintTable(output.out, rows, "");
    std::fprintf(output.out, "%s, %s\n", CheckedText(result, true).c_str(),
                 Counted(result.problems.size(), "problem", "problems").c_str());
}

} // namespace velora::regview
