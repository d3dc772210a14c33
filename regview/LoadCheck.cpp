#include "LoadCheck.h"

#include "GuidText.h"
#include "Owner.h"
#include "Places.h"
#include "Shown.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velora::regview {
namespace {

// The child's output kept, its last bytes: enough for its answer line.
constexpr std::size_t kMostOutput = 64 * 1024;
// How often the pipe is drained while the child runs.
constexpr DWORD kPollMilliseconds = 20;
// How long an ended child may take to go.
constexpr DWORD kEndingMilliseconds = 5000;

std::string ChildName(View view) { return "VLLoadCheck" + std::to_string(Bits(view)) + ".exe"; }

std::string ChildPath(View view) { return ProgramFolder() + "\\" + ChildName(view); }

// One command-line word as the C runtime splits it again: in quotes, with
// each quote and the backslashes before it escaped.
std::string Quoted(const std::string& word) {
    // Backslashes are counted rather than copied at once, because their number in the output
    // depends on what follows them. Before an ordinary character they stay as they are; before a
    // quote they are doubled and one more escapes the quote, so one backslash and a quote become
    // three backslashes and a quote.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled: a folder ending in
    // one backslash gets two, and the quote still ends the word.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// The word order is what the child's main expects: the handle value in decimal, the request word,
// then two words for a writer or one for another component. The child accepts no other argument
// count.
std::string CommandLine(const std::string& program, HANDLE parent, const LoadRequest& request) {
    std::string line =
        Quoted(program) + " " + std::to_string(reinterpret_cast<ULONG_PTR>(parent)) + " ";
    if (request.writer)
        return line + kWriterRequest + " " + Quoted(request.file) + " " + Quoted(request.className);
    return line + kComponentRequest + " " + GuidText(request.component);
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// The pipe's read end and the inheritable write end given to the child.
struct OutputPipe {
    UniqueHandle read;
    UniqueHandle write;
};

[[nodiscard]] bool OpenPipe(OutputPipe& pipe) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(pipe.read.Put(), pipe.write.Put(), &inheritable, 0))
        return false;
    SetHandleInformation(pipe.read.Get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}

void Drain(HANDLE pipe, std::string& output) {
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking on an empty pipe, which would stop the deadline
    // and the cancel event from being checked. The loop also ends when the peek fails, as it does
    // once the write end is closed and the pipe is empty.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0)
            return;
        output.append(buffer, got);
        // The oldest bytes go first, since the answer is the last line: after 70000 bytes of
        // output, the final 65536 remain.
        if (output.size() > kMostOutput)
            output.erase(0, output.size() - kMostOutput);
    }
}

// The last line of the output, without its line end.
std::string LastLine(std::string output) {
    // Removing all trailing line ends first means blank lines after the answer do not hide it.
    // Output that is empty or only line ends gives an empty string, which matches neither answer.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    const std::size_t end = output.find_last_of("\r\n");
    return end == std::string::npos ? output : output.substr(end + 1);
}

// Starts the child suspended, its output into the pipe, its input and
// errors from and to nothing.
[[nodiscard]] bool Start(const std::string& program, std::string line, HANDLE output,
                         PROCESS_INFORMATION& started) {
    const UniqueHandle nothing(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    SetHandleInformation(nothing.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.Get();
    startup.hStdOutput = output;
    startup.hStdError = nothing.Get();
    // Handle inheritance must be on: the pipe, NUL and the parent handle named in the command line
    // all reach the child that way, with unchanged values. The command line is passed by value
    // because the call takes a writable buffer.
    return CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &started) != FALSE;
}

enum class Ending { Exited, TimedOut, Cancelled };

// Waits for the child while draining its output, up to the limit.
Ending Await(HANDLE process, HANDLE pipe, const LoadLimits& limits, std::string& output) {
    const ULONGLONG deadline = GetTickCount64() + limits.timeoutSeconds * 1000ULL;
    for (;;) {
        // Draining on each round keeps a talkative child from blocking on a full pipe and looking
        // hung.
        Drain(pipe, output);
        if (WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0) {
            // The child may have written its answer between the last drain and its exit, so what
            // is left is read once more.
            Drain(pipe, output);
            return Ending::Exited;
        }
        if (limits.cancel && WaitForSingleObject(limits.cancel, 0) == WAIT_OBJECT_0)
            return Ending::Cancelled;
        // Tested last, so a child that has exited by then counts as exited even past the deadline.
        // With a limit of 0 seconds the child still gets one poll interval.
        if (GetTickCount64() >= deadline)
            return Ending::TimedOut;
    }
}

// Ends the child and whatever it started, and waits until it is gone.
void End(HANDLE job, HANDLE process) {
    // Without a usable job only the child itself is ended, not processes it started.
    if (!job || !TerminateJobObject(job, ERROR_TIMEOUT))
        TerminateProcess(process, ERROR_TIMEOUT);
    // Termination completes asynchronously, hence the wait; it is bounded so that a process that
    // will not go cannot hold up the check.
    WaitForSingleObject(process, kEndingMilliseconds);
}

const char* kRemedy = "repair or reinstall the component's library, or unregister the component";

// Expects a child that exited by itself without a clean success. A failure answer is taken at its
// word whatever the status. A loaded answer can only arrive here with a nonzero status, so the
// fault came after creation; any other last line means the child ended before answering.
LoadProblem Judged(View view, const LoadRequest& request, DWORD status, const std::string& output) {
    const std::string line = LastLine(output);
    const std::string failed = kFailedAnswer;
    if (line.compare(0, failed.size(), failed) == 0)
        return {"load-failed", "creating it in a " + std::to_string(Bits(view)) +
                                   "-bit process failed: " + line.substr(failed.size()) + "; " +
                                   kRemedy};
    if (line == kLoadedAnswer)
        return {"load-crashed", "it was created, but the " + std::to_string(Bits(view)) +
                                    "-bit process that created it then ended with exit status " +
                                    Hex(status) + ": " + request.file +
                                    " fails as the component is destroyed or unloaded; " + kRemedy};
    return {"load-crashed", "the " + std::to_string(Bits(view)) +
                                "-bit process that created it ended with exit status " +
                                Hex(status) + " without an answer: " + request.file +
                                " crashes as the component is created; " + kRemedy};
}

} // namespace

std::optional<std::string> LoadCheckRefusal(View view, const std::string& program,
                                            const std::string& arguments) {
    if (GetFileAttributesA(ChildPath(view).c_str()) != INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return "the load check of " + ViewName(view) + " needs " + ChildName(view) +
           ", which is not beside this program in " + ProgramFolder() + "; run it with the " +
           std::to_string(Bits(view)) + "-bit " + program + ": " +
           ProgramCommand(view, program, arguments);
}

std::optional<LoadProblem> CheckLoading(View view, const LoadRequest& request,
                                        const LoadLimits& limits) {
    const std::string program = ChildPath(view);
    if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        return LoadProblem{"load-failed", "cannot start " + program + ": it is missing; reinstall"};
    OutputPipe pipe;
    if (!OpenPipe(pipe))
        return LoadProblem{"load-failed", "no pipe for the child process: error " +
                                              std::to_string(GetLastError())};
    const UniqueHandle reader(std::move(pipe.read));
    PROCESS_INFORMATION started{};
    {
        // Only the child holds the write end afterwards, so the pipe ends with it.
        const UniqueHandle writer(std::move(pipe.write));
        // The child ends itself when this process ends, even one the job
        // cannot hold.
        UniqueHandle parent;
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), parent.Put(),
                        SYNCHRONIZE, TRUE, 0);
        if (!static_cast<bool>(parent) ||
            !Start(program, CommandLine(program, parent.Get(), request), writer.Get(), started))
            return LoadProblem{"load-failed", "cannot start " + program + ": error " +
                                                  std::to_string(GetLastError()) + "; reinstall"};
    }
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    // The job ends whatever the child leaves running when it is closed.
    const UniqueHandle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    const bool inJob = static_cast<bool>(job) &&
                       SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limit,
                                               sizeof limit) &&
                       AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(thread.Get());

    std::string output;
    const Ending ending = Await(process.Get(), reader.Get(), limits, output);
    if (ending != Ending::Exited) {
        End(inJob ? job.Get() : nullptr, process.Get());
        if (ending == Ending::Cancelled)
            return std::nullopt;
        return LoadProblem{"load-hung",
                           "no answer within " + std::to_string(limits.timeoutSeconds) +
                               " s from the " + std::to_string(Bits(view)) +
                               "-bit process that created it, which was ended: " + request.file +
                               " hangs as the component is created; " + kRemedy +
                               " (--timeout S allows more time)"};
    }
    DWORD status = 0;
    GetExitCodeProcess(process.Get(), &status);
    if (LastLine(output) == kLoadedAnswer && status == 0)
        return std::nullopt;
    return Judged(view, request, status, output);
}

} // namespace velora::regview
