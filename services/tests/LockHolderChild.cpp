// The child process of the lock tests: another process that takes a named
// mutex of the services and keeps it. Arguments: the mutex's name, the name
// of the event it sets once it holds the mutex, the name of the event that
// ends its hold, the ending ("release": released once the event is set;
// "exit": the process ends without releasing, as a host that dies holding
// it), and optionally a profile file, section, key and value that it writes
// while it holds the mutex. Exit code 0, or kChildFailed when it could not
// make ready.
#include <windows.h>

#include <string>

namespace {

constexpr int kChildFailed = 100000;
constexpr DWORD kLongestHold = 120000;

std::wstring Widened(const char* text) {
    const std::string narrow = text;
    return std::wstring(narrow.begin(), narrow.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 9)
        return kChildFailed;
    const std::string ending = argv[4];
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Widened(argv[1]).c_str());
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!mutex || !held || !release || (ending != "release" && ending != "exit"))
        return kChildFailed;
    const DWORD waited = WaitForSingleObject(mutex, kLongestHold);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return kChildFailed;
    if (argc == 9 && !WritePrivateProfileStringA(argv[6], argv[7], argv[8], argv[5]))
        return kChildFailed;
    SetEvent(held);
    if (ending == "exit")
        ExitProcess(0);
    WaitForSingleObject(release, kLongestHold);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(held);
    CloseHandle(release);
    return 0;
}
