// VLLoadCheck32.exe / VLLoadCheck64.exe: creates one component and destroys it
// again, in a process of its own, so that a component that crashes or hangs
// takes only this process down. The viewer and the browser start it:
//   VLLoadCheckNN PARENT writer FILE CLASS-NAME   load the module, create the
//                                   object through the factory it announced
//                                   under CLASS-NAME, initialise it, destroy it
//   VLLoadCheckNN PARENT component GUID           VLCreateInstance, then Release
// PARENT is the value of an inherited handle of the starting process: when
// that process ends, this one ends too, whatever the component is doing. It
// answers with one line on stdout: "loaded", or "failed: " and why. A process
// that ends without an answer has crashed; its exit status is then the
// exception's code.
#include "LoadCheck.h"
#include "RegistryModel.h"

#include "ComApartment.h"
#include "Owner.h"
#include "ProgramArguments.h"
#include "SystemText.h"
#include "velora/MoxCore.h"
#include "velora/VLServices.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

using namespace velora;

namespace {

// A crash ends the process at once with the exception's code as its status,
// without the system's error dialog or debugger.
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

int Answer(const std::string& answer) {
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    return answer == regview::kLoadedAnswer ? 0 : 1;
}

int Failed(const std::string& why) { return Answer(regview::kFailedAnswer + why); }

// The system's text for an error code, with the code; `file` fills the
// text's inserts.
std::string ErrorText(DWORD error, const std::string& file = {}) {
    return SystemMessage(error, file) + " (error " + std::to_string(error) + ")";
}

std::string ResultText(const char* call, long result) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(call) + " returned " + text;
}

// What a host does with a writer: its module announces the factories as it
// loads, the host creates the object, initialises it (a writer creates its
// encoder filter there) and destroys it.
int CreateWriter(const char* file, const char* className) {
    UniqueLibrary module(LoadLibraryA(file));
    if (!module.Get())
        return Failed("cannot load " + std::string(file) + ": " + ErrorText(GetLastError(), file));
    CObjectFactory* factory = host::FindFactory(className);
    if (!factory)
        return Failed(std::string(file) + " announced no factory for \"" + className + "\"");
    try {
        std::unique_ptr<CBaseObject> object(factory->CreateObject(nullptr));
        if (!object)
            return Failed("the factory of \"" + std::string(className) + "\" created no object");
        host::InitializeComponent(object.get());
    } catch (const CExcept& failure) {
        return Failed(failure.WhatAsString());
    } catch (const std::exception& failure) {
        return Failed(failure.what());
    } catch (...) {
        return Failed("an exception of an unknown type");
    }
    return Answer(regview::kLoadedAnswer);
}

DWORD WINAPI EndWithParent(void* parent) {
    WaitForSingleObject(static_cast<HANDLE>(parent), INFINITE);
    TerminateProcess(GetCurrentProcess(), ERROR_PROCESS_ABORTED);
    return 0;
}

// The parent's handle from its command-line value, or null.
HANDLE ParentHandle(const char* value) {
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value, &end, 10);
    return *value && !*end ? reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(number)) : nullptr;
}

int CreateComponent(const char* guidText) {
    const std::optional<GUID> component = regview::NameKey(std::string(guidText)).guid;
    if (!component)
        return Failed(std::string("not a GUID: ") + guidText);
    IUnknown* object = nullptr;
    const tagVLINTRFCRESULT result = VLCreateInstance(
        *component, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (result != VLINTRFC_OK)
        return Failed("VLCreateInstance returned " + std::to_string(result));
    object->Release();
    VLFreeUnusedLibraries();
    return Answer(regview::kLoadedAnswer);
}

// This program's name as the usage names it: VLLoadCheck32 or VLLoadCheck64.
std::string ProgramName() { return "VLLoadCheck" + std::to_string(sizeof(void*) * 8); }

std::string UsageText() {
    const std::string name = ProgramName();
    return "Usage: " + name + " PARENT writer FILE CLASS-NAME\n       " + name +
           " PARENT component GUID\n       " + name +
           " --help\n"
           "Creates one component and destroys it again, in this process, for the load\n"
           "check of VLRegView --check --load and of VLBrowser's Check, which start it.\n"
           "PARENT is the starting process's inheritable handle: this process ends with\n"
           "it. The answer is one line on stdout: \"" +
           regview::kLoadedAnswer + "\", or \"" + regview::kFailedAnswer + "\" and why.\n";
}

} // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndWithExceptionCode);
    // Options stand first; the request's words (a file, a class name) may be anything.
    if (argc > 1 && IsHelpArgument(argv[1]))
        ShowUsage(UsageText().c_str());
    if (argc > 1 && IsOption(argv[1]))
        RefuseArgument(ProgramName().c_str(), "unknown option", argv[1]);
    const HANDLE parent = argc > 1 ? ParentHandle(argv[1]) : nullptr;
    const bool writer = argc == 5 && std::strcmp(argv[2], regview::kWriterRequest) == 0;
    const bool component = argc == 4 && std::strcmp(argv[2], regview::kComponentRequest) == 0;
    if (!parent || (!writer && !component)) {
        std::fputs(UsageText().c_str(), stderr);
        return kUsageExitCode;
    }
    const UniqueHandle watch(CreateThread(nullptr, 0, EndWithParent, parent, 0, nullptr));
    if (!static_cast<bool>(watch))
        return Failed("cannot watch the starting process: " + ErrorText(GetLastError()));
    const ComApartment com(COINIT_APARTMENTTHREADED);
    if (FAILED(com.Result()))
        return Failed(ResultText("CoInitializeEx", com.Result()));
    return writer ? CreateWriter(argv[3], argv[4]) : CreateComponent(argv[3]);
}
