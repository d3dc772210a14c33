#include "RegView.h"

#include "Checks.h"
#include "Listing.h"
#include "LoadCheck.h"
#include "Places.h"
#include "RegistryModel.h"
#include "Shown.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

namespace velora::regview {
namespace {

constexpr const char* kUsage =
    "Usage: VLRegView [--view 32|64] [--json] [--category NAME] [--media-format FMT]\n"
    "       VLRegView [--view 32|64] [--json] [--] GUID|FRIENDLY-NAME\n"
    "       VLRegView [--view 32|64] [--json] --check [--load [--timeout S]]\n"
    "       VLRegView --help\n"
    "\n"
    "Shows the component registry below HKEY_LOCAL_MACHINE\\SOFTWARE\\Velora\\Component "
    "Installed.\n"
    "  (no argument)        every category and its components: friendly name, GUID,\n"
    "                       media format, class name\n"
    "  GUID|FRIENDLY-NAME   that component's registration: file, media format, class name,\n"
    "                       properties, object identifiers, objects with settings\n"
    "                       (after --, a name that begins with '-')\n"
    "  --category NAME      only the components of that category\n"
    "  --media-format FMT   only the components of that media format\n"
    "  --check              registrations that cannot work: a \"File\" that is missing, not\n"
    "                       a library, built for the other architecture or without\n"
    "                       \"DllGetClassObject\"; a writer whose encoder filter class is\n"
    "                       not registered or whose server file is missing; a category\n"
    "                       entry whose component key is gone; a component key in no\n"
    "                       category\n"
    "  --load               with --check: also create each component in a child process\n"
    "                       of the view's architecture, as a host does; a component that\n"
    "                       fails, crashes or hangs there is a problem\n"
    "  --timeout S          how long a component may take to be created (default: %lu s)\n"
    "  --view 32|64         the 32-bit or the 64-bit registry view (default: this\n"
    "                       program's own, the %d-bit one)\n"
    "  --json               the same information as one JSON document\n"
    "Each problem found by --check ends with \"; fix: \" and what mends it.\n"
    "Exit code: 0 success, 1 nothing matched or a problem found, 2 bad usage, a\n"
    "load check this program cannot run (the view's child program is not beside\n"
    "it), or its own module MoxEnc.mox cannot be loaded.\n";

struct Options {
    bool json = false;
    bool check = false;
    bool load = false;
    unsigned long timeout = kDefaultLoadTimeout;
    bool help = false;
    View view = OwnView();
    std::optional<std::string> category;
    std::optional<std::string> mediaFormat;
    std::optional<std::string> component;
};

// Takes the value of an option that needs one; `*i` moves onto it.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t* i,
                                       std::optional<std::string>& value) {
    const std::string& option = arguments[*i];
    if (*i + 1 == arguments.size())
        return option + " needs a value";
    if (value)
        return option + " given twice";
    value = arguments[++*i];
    return std::nullopt;
}

std::optional<std::string> ParseView(const std::optional<std::string>& value, View& view) {
    if (*value == "32")
        view = View::Bits32;
    else if (*value == "64")
        view = View::Bits64;
    else
        return "--view takes 32 or 64, not \"" + *value + "\"";
    return std::nullopt;
}

std::optional<std::string> ParseTimeout(const std::optional<std::string>& value,
                                        unsigned long& seconds) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(value->c_str(), &end, 10);
    if (value->empty() || *end != '\0' || (*value)[0] == '-' || parsed == 0 ||
        parsed > kLongestLoadTimeout)
        return "--timeout takes a number of seconds from 1 to " +
               std::to_string(kLongestLoadTimeout) + ", not \"" + *value + "\"";
    seconds = parsed;
    return std::nullopt;
}

// Returns the wrong argument's complaint, or nothing when the line is good.
// Every argument that begins with '-' is an option, up to a "--" after which
// the argument is a component.
std::optional<std::string> Parse(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnded = false;
    std::optional<std::string> view;
    std::optional<std::string> timeout;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string> complaint;
        const bool isOption =
            !optionsEnded && !argument.empty() && (argument[0] == '-' || argument == "/?");
        if (!isOption) {
            if (options.component)
                return "unexpected argument \"" + argument + "\": one component at a time";
            options.component = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--load") {
            options.load = true;
        } else if (argument == "--timeout") {
            complaint = OptionValue(arguments, &i, timeout);
            if (!complaint)
                complaint = ParseTimeout(timeout, options.timeout);
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
        } else if (argument == "--category") {
            complaint = OptionValue(arguments, &i, options.category);
        } else if (argument == "--media-format") {
            complaint = OptionValue(arguments, &i, options.mediaFormat);
        } else if (argument == "--view") {
            complaint = OptionValue(arguments, &i, view);
            if (!complaint)
                complaint = ParseView(view, options.view);
        } else {
            return "unknown option " + argument;
        }
        if (complaint)
            return complaint;
    }
    if (options.check && (options.component || options.category || options.mediaFormat))
        return "--check takes no component and no filter";
    if (options.component && (options.category || options.mediaFormat))
        return "a component argument takes no filter";
    if (options.load && !options.check)
        return "--load goes with --check";
    if (timeout && !options.load)
        return "--timeout goes with --load";
    return std::nullopt;
}

// One word of a command line, quoted when it holds a blank.
std::string Word(const std::string& argument) {
    return argument.find_first_of(" \t") == std::string::npos ? argument : "\"" + argument + "\"";
}

// The arguments given, for the same request to another program: the view
// named, every other argument as it was.
std::string SameRequest(const std::vector<std::string>& arguments, View view) {
    std::string line = "--view " + std::to_string(Bits(view));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") {
            for (; i < arguments.size(); ++i)
                line += " " + Word(arguments[i]);
            break;
        }
        if (arguments[i] == "--view") {
            ++i;
            continue;
        }
        line += " " + Word(arguments[i]);
    }
    return line;
}

// The own module's problem, with the viewer of the other architecture, which
// reads the view as well, where it can serve the request.
std::string WithoutModule(const std::string& problem, const std::vector<std::string>& arguments,
                          const Options& options) {
    const View other = OwnView() == View::Bits32 ? View::Bits64 : View::Bits32;
    if (options.load && options.view == OwnView())
        return problem;
    return problem + ", or check " + ViewName(options.view) + " with the " +
           std::to_string(Bits(other)) + "-bit VLRegView.exe: " +
           ProgramCommand(other, "VLRegView.exe", SameRequest(arguments, options.view));
}

} // namespace

int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
        const std::optional<std::string>& moduleProblem) {
    Options options;
    if (const std::optional<std::string> complaint = Parse(arguments, options)) {
        std::fprintf(err, "VLRegView: %s (see VLRegView --help)\n", Printable(*complaint).c_str());
        return kBadUsage;
    }
    if (options.help) {
        std::fprintf(out, kUsage, kDefaultLoadTimeout, Bits(OwnView()));
        return kSuccess;
    }
    if (moduleProblem) {
        std::fprintf(err, "VLRegView: %s\n",
                     WithoutModule(*moduleProblem, arguments, options).c_str());
        return kCannotStart;
    }
    if (options.load)
        if (const std::optional<std::string> refusal = LoadCheckRefusal(
                options.view, "VLRegView.exe", SameRequest(arguments, options.view))) {
            std::fprintf(err, "VLRegView: %s\n", refusal->c_str());
            return kCannotStart;
        }
    const Output output{out, err, options.json};
    const ViewRoots roots(options.view);
    const Registry registry = ReadRegistry(roots);
    if (options.check) {
        const LoadLimits limits{options.timeout, nullptr};
        const CheckResult result = CheckRegistry(roots, registry, options.load ? &limits : nullptr);
        WriteCheck(result, output);
        return result.problems.empty() ? kSuccess : kNothingOrProblem;
    }
    if (options.component)
        return WriteComponents(roots, registry, *options.component, output) ? kSuccess
                                                                            : kNothingOrProblem;
    const Filter filter{options.category, options.mediaFormat};
    return WriteListing(registry, options.view, filter, output) ? kSuccess : kNothingOrProblem;
}

} // namespace velora::regview
