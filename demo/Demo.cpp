// The main job: shows, step by step, that the module works in a real prefix.
// Registers the reference encoder filter and the module with the platform's
// regsvr32, lists the encoder components from the component registry,
// creates each writer through its host factory and sends it format messages,
// prints what each encoder filter received, runs the WAVE writer's graph so
// that its encoder writes a WAV file, and shows a round trip of the other
// component services. Exits 0 when every step worked.
//
//   VeloraDemo.exe [OUTPUT-FOLDER]     (default: demo-output in the current folder;
//                                       --help: usage)
#include "Report.h"

#include "Catalogue.h"
#include "ComApartment.h"
#include "EncoderFixture.h"
#include "Owner.h"
#include "ProgramArguments.h"
#include "velora/EncoderInterfaces.h"
#include "velora/MoxGrph.h"
#include "velora/VLServices.h"
#include "velora/WriterFormatMessage.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace velora;

namespace demo {
namespace {

// Main shows this text through ShowUsage when an argument is a help option. The exit codes it
// promises are kept in main: 0 at its end, and 1 from each early return after a failed step.
constexpr const char* kUsage =
    "usage: VeloraDemo.exe [OUTPUT-FOLDER]\n"
    "Shows the module at work, step by step: registers the reference encoder filter and\n"
    "MoxEnc.mox with regsvr32, lists the encoder components, creates each writer through its\n"
    "host factory and sends it format messages, shows what each encoder filter received,\n"
    "writes a WAV file into OUTPUT-FOLDER (default: demo-output in the current folder), saved\n"
    "as the WAVE writer's \"Output Folder\", and makes one round trip of each other service.\n"
    "sh tools/run.sh runs it. Exits 0 when every step worked, 1 when one failed, 2 on bad usage.\n";
constexpr const char* kCategory = "CATEGORY_Encoder";
// Used in two ways: as a file name beside the program for regsvr32, and as a module name for
// GetModuleHandleA in CreateInstanceRoundTrip. Both need the bare file name without a folder.
constexpr const char* kFilterFile = "EncoderFixture.dll";
constexpr const char* kModuleFile = "MoxEnc.mox";
constexpr const char* kRerun = "run sh tools/run.sh again";
// LoggedEntries looks for the timing entries at exactly this path and in the section below, so
// both must match what VLMeasureTiming writes. The demo passes neither of them to that call.
constexpr const char* kTimingLog = "C:\\VLMeasureTiming.ini";
constexpr const char* kTimingSection = "VLMeasureTiming";

// A format message of the demo: which class, what it announces, and why.
struct SampleMessage {
    char label;
    bool extended; // WriterFormatMessage2, its bits in the second control word
    // Read together with extended: it announces the four plain values in a WriterFormatMessage.
    // Send announces the extended record of a WriterFormatMessage2 whatever this says, so it only
    // changes the printed description there.
    bool encoderFormat;
    unsigned channels, bits, rate;
    const char* purpose;
};

// The order matters: each writer's received list is filled in this order, and PrintReceived uses
// one index for both. Messages B and C differ by one in bits (64 and 63) and in rate (392000 and
// 391999), so together they show both sides of a limit.
const SampleMessage kMessages[] = {
    {'A', false, true, 2, 16, 44100, "inside all limits"},
    {'B', false, false, 3, 64, 392000, "beyond: ch for MP3, bits, rate"},
    {'C', false, false, 17, 63, 391999, "at the top: bits, rate; beyond: ch"},
    {'D', true, true, 2, 24, 48000, "extended: MP3 ignores it"},
};
// The four values of the encoder format that message A announces.
constexpr unsigned kEncoderFormat[] = {1, 2, 3, 4};

// One encoder component as it moves through the steps. ListEncoders fills the class name and GUID,
// CreateAndSendMessages adds the object and the records, and the later steps only use them. The
// class name is the key to both the host factory and the limits table.
struct Writer {
    std::string className;
    GUID component;
    // Null until step 3 creates the object. From then on the Writer owns it, which also makes a
    // Writer movable but not copyable.
    std::unique_ptr<CBaseObject> object;
    std::vector<std::vector<fixture::Call>> received; // per message
};

// Gives the folder of the running program with its last backslash kept, so callers can append a
// file name directly. Without a backslash in the path, find_last_of gives npos, npos + 1 wraps to
// 0 and the result is empty.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\') + 1);
}

// The host's path of a Windows path under Wine, or nothing elsewhere.
std::string HostPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Only Wine's kernel32 exports this function, so it is looked up at run time. Linking to it
    // directly would stop the program from starting on Windows, while here a null pointer just
    // leads to an empty result.
    auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH))
        return "";
    // The function takes a wide string, hence the conversion above, and returns a block from the
    // process heap that the caller must free.
    char* unixPath = toUnix(wide);
    if (!unixPath)
        return "";
    // The text has to be copied before HeapFree gives the block back, because the returned string
    // must outlive it.
    std::string result(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

// The volume and index that identify an existing file (or folder).
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks only for the file's attributes, and the full sharing flags let the open
    // succeed beside other users of the file. FILE_FLAG_BACKUP_SEMANTICS is what allows
    // CreateFileA to open a folder as well.
    const UniqueHandle file(
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(file) && GetFileInformationByHandle(file.Get(), &info);
}

// Whether two paths name one and the same existing file.
bool SameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    // A file index is unique only within its volume, so the serial number must match too. The
    // index has 64 bits, split over two fields. A path that cannot be opened makes the answer
    // false, never a match.
    return FileIdentity(first, one) && FileIdentity(second, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

// The host's path of a file on drive C: of the Wine prefix, through the
// prefix's drive_c folder (which its drive C: names) rather than the drive's
// link in dosdevices; the host path as Wine gives it when they differ.
std::string PrefixPath(const std::string& windowsPath) {
    const std::string unixPath = HostPath(windowsPath);
    const std::string link = "/dosdevices/c:/";
    // For example, /home/u/.wine/dosdevices/c:/a.ini is cut at this link and becomes
    // /home/u/.wine/drive_c/a.ini. A path without the link, including the empty one from HostPath,
    // is returned unchanged.
    const std::size_t at = unixPath.find(link);
    if (at == std::string::npos)
        return unixPath;
    const std::string direct =
        unixPath.substr(0, at) + "/drive_c/" + unixPath.substr(at + link.size());
    // Wine usually maps Z: to the host's root folder, so the direct path can be opened as a
    // Windows path once its slashes are turned round. If Z: is mapped otherwise, SameFile fails
    // and the unchanged host path is used.
    std::string throughRoot = "Z:" + direct;
    for (char& c : throughRoot)
        if (c == '/')
            c = '\\';
    return SameFile(windowsPath, throughRoot) ? direct : unixPath;
}

// Runs a command line and gives its exit code, or nothing if it could not start.
bool RunProgram(const std::string& commandLine, DWORD& exitCode) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes the command line as a non-const pointer, so it gets a local copy. With
    // no application name given, the first word of the line names the program, which is then
    // searched for in the usual folders.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    // The wait has no time limit. It must come before the exit code is read, since a process that
    // still runs reports STILL_ACTIVE (259) instead of its result.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    return true;
}

// EncoderClassName puts this text behind CLSID\, so it has to be the braced form: 38 characters
// and a terminating zero, which fit into the 40 bytes. The buffer starts zeroed and the result
// code is not looked at.
std::string GuidText(const GUID& guid) {
    char text[40] = {};
    VLConvertCLSIDToString(guid, text, sizeof text);
    return text;
}

// The key is relative to HKEY_LOCAL_MACHINE, which is where ComponentValue opens it.
std::string ComponentKey(const GUID& component) {
    char key[1024] = {};
    unsigned long needed = 0;
    VLQueryRegistrySubKeyNameForComponent(component, key, sizeof key, &needed);
    return key;
}

// The name the encoder filter's class is registered with in the system's classes.
std::string EncoderClassName(const GUID& component) {
    const std::string key = "CLSID\\" + GuidText(component);
    char text[256] = {};
    unsigned long needed = 0;
    // A failed lookup gives a question mark for the printed row and does not stop the demo, unlike
    // the checks that call Failed.
    if (VLGetRegistryStringValueData(HKEY_CLASSES_ROOT, key.c_str(), nullptr, text, sizeof text,
                                     &needed) != VLINTRFC_OK)
        return "?";
    return text;
}

// Reads one named text value below the component's own key. The question mark returned on failure
// is harmless in a printed column, but as a class name it would go on to the factory search in
// step 3.
std::string ComponentValue(const GUID& component, const char* name) {
    char text[1024] = {};
    unsigned long needed = 0;
    if (VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, ComponentKey(component).c_str(), name,
                                     text, sizeof text, &needed) != VLINTRFC_OK)
        return "?";
    return text;
}

std::string Describe(const SampleMessage& message) {
    std::string text = message.extended ? "WriterFormatMessage2  " : "WriterFormatMessage   ";
    if (message.encoderFormat)
        text += message.extended ? "extended record"
                                 : Format("encoder format %u %u %u %u", kEncoderFormat[0],
                                          kEncoderFormat[1], kEncoderFormat[2], kEncoderFormat[3]);
    // Padding to 45 columns keeps the numbers of all messages in line. Message A becomes
    // "WriterFormatMessage   encoder format 1 2 3 4", padded, then " 2 ch 16 bit  44100 Hz".
    return Padded(text, 45) +
           Format("%2u ch %2u bit %6u Hz", message.channels, message.bits, message.rate);
}

// The limits of a writer class, from the table the writers are built with.
const FormatLimits* LimitsOf(const std::string& className) {
    // The result points into the catalogue table and is not owned by the caller. A class that is
    // not listed gives null, and both callers then leave the limits out.
    for (const ComponentIdentity& entry : kComponentCatalogue)
        if (className == entry.className)
            return &entry.limits;
    return nullptr;
}

std::string DescribeLimits(const FormatLimits& limits) {
    return Format("up to %u ch, %u bit, %u Hz; encoder format %s", limits.maxNumChannels,
                  limits.maxBitsPerSample, limits.maxSamplesPerSec,
                  limits.passesEncoderFormat ? "passed on" : "not passed on");
}

// The message's values that the limits drop, as "64 bit (max 63)"; empty when none.
std::string Dropped(const SampleMessage& message, const FormatLimits& limits) {
    std::string dropped;
    // Each tuple pairs an announced value with its maximum. The maximum itself still passes: with
    // a limit of 63, 63 adds nothing and 64 adds "64 bit (max 63)". This is worked out from the
    // table alone, so PrintReceived can show it beside what really arrived.
    for (const auto& [value, maximum, unit] :
         {std::tuple{message.channels, limits.maxNumChannels, "ch"},
          std::tuple{message.bits, limits.maxBitsPerSample, "bit"},
          std::tuple{message.rate, limits.maxSamplesPerSec, "Hz"}})
        if (value == 0 || value > maximum)
            dropped +=
                (dropped.empty() ? "" : ", ") + Format("%u %s (max %u)", value, unit, maximum);
    return dropped;
}

// Builds the message on the stack and hands its address to the writer, so the message exists only
// until MessageReceiver returns. Nothing is returned here; the effect is seen in the fixture's
// call log.
void Send(CBaseObject& writer, const SampleMessage& sample) {
    if (!sample.extended) {
        WriterFormatMessage message;
        // The control word tells the writer which fields count. The four encoder-format values are
        // filled in for every plain message, but only message A announces them, so B and C carry
        // them without the bit.
        auto bits = WriterFormatMessage::CONTROL_NUM_CHANNELS |
                    WriterFormatMessage::CONTROL_BITS_PER_SAMPLE |
                    WriterFormatMessage::CONTROL_SAMPLES_PER_SEC;
        if (sample.encoderFormat)
            bits = bits | WriterFormatMessage::CONTROL_ENCODER_FORMAT;
        message.SetControlType(bits);
        message.SetEncoderFormat(kEncoderFormat[0], kEncoderFormat[1], kEncoderFormat[2],
                                 kEncoderFormat[3]);
        message.SetNumChannels(sample.channels);
        message.SetBitsPerSample(sample.bits);
        message.SetSamplesPerSec(sample.rate);
        writer.MessageReceiver(&message);
        return;
    }
    WriterFormatMessage2 message;
    // The first control word is cleared, so that everything this message announces stands in the
    // second one.
    message.SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(0));
    message.SetControlType2(WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX |
                            WriterFormatMessage2::CONTROL_NUM_CHANNELS |
                            WriterFormatMessage2::CONTROL_BITS_PER_SAMPLE |
                            WriterFormatMessage2::CONTROL_SAMPLES_PER_SEC);
    __VLSTRUCT_ENCODER_FORMAT_EX record{};
    // The record states its own size, and DecodeRecord later tells the two record types apart by
    // this first field.
    record.dwSize = sizeof record;
    // The bytes count up from A0, A1, A2, so each position has its own value and a shifted or cut
    // record would show in the first two bytes and the last one that DecodeRecord prints.
    for (std::size_t i = 0; i < sizeof record.formatData; ++i)
        record.formatData[i] = static_cast<std::uint8_t>(0xA0 + i);
    message.SetEncoderFormat(&record);
    message.SetNumChannels(sample.channels);
    message.SetBitsPerSample(sample.bits);
    message.SetSamplesPerSec(sample.rate);
    writer.MessageReceiver(&message);
}

// Reads the 32-bit field with the given index, low byte first: the bytes 44 AC 00 00 at index 3,
// offsets 12 to 15, give 0xAC44, which is 44100. Bytes past the end count as zero, so a short
// record cannot cause a read outside the vector.
std::uint32_t Field(const std::vector<unsigned char>& bytes, std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && 4 * index + i < bytes.size(); ++i)
        value |= std::uint32_t{bytes[4 * index + i]} << (8 * i);
    return value;
}

// Zero is shown as a dash, with as many blanks as the unit has letters, so the columns stay in
// line: with width 2, 16 gives "16 bit" and 0 gives " -" and four blanks.
std::string ValueOrDash(std::uint32_t value, const char* unit, int width) {
    return value ? Format("%*u %s", width, value, unit)
                 : Format("%*s %s", width, "-", std::string(std::strlen(unit), ' ').c_str());
}

std::string DecodeRecord(const fixture::Call& call) {
    if (call.method == "SetAudioFormat") {
        // Field 4 is the mask of valid fields, and fields 1 to 3 are channels, bits and rate. The
        // loop turns the set bits into a list such as "ch,rate" when the bits value was not marked
        // valid.
        const std::uint32_t mask = Field(call.bytes, 4);
        std::string valid;
        for (const auto& [bit, name] :
             {std::pair{VALID_NUM_CHANNELS, "ch"}, std::pair{VALID_BITS_PER_SAMPLE, "bits"},
              std::pair{VALID_SAMPLES_PER_SEC, "rate"}})
            if (mask & bit)
                valid += valid.empty() ? name : std::string(",") + name;
        return Format("audio format     %s %s %s  valid 0x%X %s",
                      ValueOrDash(Field(call.bytes, 1), "ch", 2).c_str(),
                      ValueOrDash(Field(call.bytes, 2), "bit", 2).c_str(),
                      ValueOrDash(Field(call.bytes, 3), "Hz", 6).c_str(), mask, valid.c_str());
    }
    // Any call other than SetAudioFormat is taken as a format record. A first field equal to the
    // size of the plain structure means four 32-bit values follow; anything else is printed as an
    // extended record.
    if (Field(call.bytes, 0) == sizeof(__VLSTRUCT_ENCODER_FORMAT))
        return Format("format record    dwSize 24  values %u %u %u %u", Field(call.bytes, 1),
                      Field(call.bytes, 2), Field(call.bytes, 3), Field(call.bytes, 4));
    // The data starts at byte 4, behind the 32-bit size field, so the count of data bytes is the
    // record's length less 4.
    return Format("extended record  dwSize %u  data %02X %02X .. %02X (%u bytes)",
                  Field(call.bytes, 0), call.bytes.size() > 4 ? call.bytes[4] : 0,
                  call.bytes.size() > 5 ? call.bytes[5] : 0, call.bytes.back(),
                  static_cast<unsigned>(call.bytes.size() - 4));
}

// Both servers must be registered before the other steps: the list in step 2 comes from the
// module's registration, and the writers in step 3 need the encoder filter. The first failure ends
// the step.
bool RegisterServers(const std::string& folder) {
    Step(1, "Registration with the platform's regsvr32");
    const struct {
        const char* file;
        const char* role;
    } servers[] = {{kFilterFile, "reference encoder filter, under the three writer GUIDs"},
                   {kModuleFile, "the module: its three writer components"}};
    for (const auto& server : servers) {
        DWORD exitCode = 0;
        const std::string path = folder + server.file;
        // The /s switch keeps regsvr32 from showing message boxes, which would hold up the endless
        // wait in RunProgram. The quotes keep a path with spaces together as one argument.
        if (!RunProgram("regsvr32.exe /s \"" + path + "\"", exitCode))
            return Failed("cannot start regsvr32.exe",
                          "check the Wine installation (wine --version)");
        if (exitCode != 0)
            return Failed(Format("regsvr32 %s exited with %lu", server.file, exitCode),
                          Format("build it (%s) so that it sits beside VeloraDemo.exe with its "
                                 "runtime DLLs",
                                 kRerun));
        Row(server.file, Format("registered  (%s)", server.role), 18);
    }
    return true;
}

bool ListEncoders(std::vector<Writer>& writers) {
    Step(2, Format("Components of \"%s\" (VLEnumComponents)", kCategory));
    unsigned long count = 0;
    // Called first without an array, only to learn how many components there are. The second call
    // fills an array of that size.
    tagVLINTRFCRESULT result = VLEnumComponents(kCategory, nullptr, &count);
    if (result != VLINTRFC_OK || count == 0)
        return Failed(Format("VLEnumComponents found no encoders (result %d)", result),
                      Format("register the module: regsvr32 %s", kModuleFile));
    std::vector<GUID> components(count);
    result = VLEnumComponents(kCategory, components.data(), &count);
    if (result != VLINTRFC_OK)
        return Failed(Format("VLEnumComponents failed (result %d)", result), kRerun);
    std::printf("   %-20s %-12s %-6s %s\n", "friendly name", "class name", "format", "file");
    // The second call may change count, so the loop is also bounded by the array's real size.
    for (unsigned long i = 0; i < count && i < components.size(); ++i) {
        char name[256] = {};
        unsigned long needed = 0;
        if (VLGetComponentFriendlyName(components[i], name, sizeof name, &needed) != VLINTRFC_OK)
            return Failed("no friendly name for " + GuidText(components[i]), kRerun);
        const std::string className = ComponentValue(components[i], "Class Name");
        std::printf("   %-20s %-12s %-6s %s\n", name, className.c_str(),
                    ComponentValue(components[i], "Media Format").c_str(),
                    ComponentValue(components[i], "File").c_str());
        // The object stays null and the records empty until CreateAndSendMessages fills them in.
        writers.push_back({className, components[i], nullptr, {}});
    }
    return true;
}

// Prints the limits and messages first, then takes each writer through creation, initialisation
// and all messages before going on to the next. It stops at the first writer that fails, leaving
// later ones without an object, and main then ends the program.
bool CreateAndSendMessages(std::vector<Writer>& writers) {
    Step(3, "Writers created through their host factories, initialised, sent format messages");
    Row("limits", "what each writer passes on to its encoder filter: a value from 1 up to the", 11);
    Row("", "writer's maximum goes on, 0 or a larger one is dropped without a word", 11);
    Row("", "(ch: channels, bit: bits per sample, Hz: sample rate); encoder format: whether", 11);
    Row("", "the four encoder-format values of a WriterFormatMessage (message A) go on", 11);
    for (const Writer& writer : writers)
        if (const FormatLimits* limits = LimitsOf(writer.className))
            Row("", Padded(writer.className, 13) + DescribeLimits(*limits), 11);
    for (const SampleMessage& message : kMessages)
        Row(std::string("message ") + message.label, Describe(message) + "  " + message.purpose,
            11);
    Row("", "encoder format 1 2 3 4: the four values that CONTROL_ENCODER_FORMAT announces,", 11);
    Row("", "  passed on as one 24-byte record (__VLSTRUCT_ENCODER_FORMAT)", 11);
    Row("", "extended record: the 36-byte __VLSTRUCT_ENCODER_FORMAT_EX that", 11);
    Row("", "  CONTROL_ENCODER_FORMAT_EX of a WriterFormatMessage2 announces", 11);
    for (Writer& writer : writers) {
        CObjectFactory* factory = host::FindFactory(writer.className);
        if (!factory)
            return Failed("no host factory announced for " + writer.className,
                          Format("rebuild and register %s (%s)", kModuleFile, kRerun));
        // Ownership passes to the Writer before initialisation, so the object is still deleted if
        // InitializeComponent throws.
        writer.object.reset(factory->CreateObject(nullptr));
        try {
            host::InitializeComponent(writer.object.get());
        } catch (const CExcept& failure) {
            // Initialisation reports failure by exception. It is caught here and turned into the
            // same kind of false result that the other steps give, so main needs no handler for
            // it.
            return Failed(writer.className + ": " + failure.WhatAsString() + ": " +
                              failure.GetDetail(),
                          Format("register the encoder filter: regsvr32 %s", kFilterFile));
        }
        auto* graph = dynamic_cast<CDirectShowFilter*>(writer.object.get());
        for (const SampleMessage& message : kMessages) {
            // The fixture keeps one growing log of calls. The length taken before sending marks
            // where this message's calls begin: with 5 entries before and 7 after, entries 5 and 6
            // belong to it.
            const std::size_t before = fixture::Calls().size();
            Send(*writer.object, message);
            std::vector<fixture::Call> calls = fixture::Calls();
            std::vector<fixture::Call> received;
            // The log can hold other calls too, so only the two that carry a format are kept.
            for (std::size_t i = before; i < calls.size(); ++i)
                if (calls[i].method == "SetEncoderFormatRecord" ||
                    calls[i].method == "SetAudioFormat")
                    received.push_back(calls[i]);
            // Added even when it is empty. Leaving it out would shift the later entries and make
            // PrintReceived show them under the wrong message.
            writer.received.push_back(received);
        }
        Row(writer.className,
            Format("initialised: its graph filter \"%s\" holds %s",
                   graph ? graph->GetFilterName().c_str() : "?",
                   graph && graph->GetIBaseFilter() ? "the encoder filter" : "no encoder filter"),
            11);
        Row("",
            Format("\"%s\" (class %s)", EncoderClassName(writer.component).c_str(),
                   GuidText(writer.component).c_str()),
            11);
    }
    return true;
}

void PrintReceived(const std::vector<Writer>& writers) {
    Step(4, "What each encoder filter received (IEncoderSettings), message by message");
    for (const Writer& writer : writers) {
        const FormatLimits* limits = LimitsOf(writer.className);
        std::string label = writer.className;
        for (std::size_t m = 0; m < writer.received.size(); ++m) {
            // The prefix has the padded class name, the message letter and blanks. Clearing the
            // label afterwards shows the class name only at the writer's first message, and the
            // indent of equal length lines up further records.
            const std::string prefix = Padded(label, 12) + " " + kMessages[m].label + "  ";
            const std::string indent(prefix.size(), ' ');
            label.clear();
            if (writer.received[m].empty())
                std::printf("   %snothing\n", prefix.c_str());
            for (std::size_t r = 0; r < writer.received[m].size(); ++r)
                std::printf("   %s%s\n", r == 0 ? prefix.c_str() : indent.c_str(),
                            DecodeRecord(writer.received[m][r]).c_str());
            // A writer without known limits gets no such line. The records above it come from the
            // filter and this one from the table, so a reader can compare the two.
            const std::string dropped = limits ? Dropped(kMessages[m], *limits) : "";
            if (!dropped.empty())
                std::printf("   %sdropped          %s\n", indent.c_str(), dropped.c_str());
        }
    }
}

// Saves the folder, with its terminating zero, as the component's property.
bool SetOutputFolder(const GUID& wave, const std::string& folder) {
    // The stored size includes the zero: a folder name of 6 characters is saved as 7 bytes.
    std::vector<unsigned char> text(folder.begin(), folder.end());
    text.push_back(0);
    return VLSaveComponentPropertyValue(wave, fixture::kOutputFolderProperty, VLVALUETYPE_STRING,
                                        text.data(), text.size()) == VLINTRFC_OK;
}

// The output folder's full path, created if missing; empty on failure.
std::string PrepareOutputFolder(const std::string& requested) {
    char folder[MAX_PATH];
    const DWORD length = GetFullPathNameA(requested.c_str(), MAX_PATH, folder, nullptr);
    // GetFullPathNameA returns 0 on failure and, if the buffer is too small, the size it would
    // need. Both must be refused, because the buffer then holds no usable path.
    if (length == 0 || length >= MAX_PATH) {
        Failed("bad output folder " + requested, "give a shorter folder path");
        return "";
    }
    // An existing folder is accepted, so the demo can be run again with the same one.
    // CreateDirectoryA makes only the last level, so a missing parent folder ends here as a
    // failure.
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        Failed(Format("cannot create %s (error %lu)", folder, GetLastError()),
               "give a folder that can be written");
        return "";
    }
    return folder;
}

// The pointer leads into the vector and stays valid only while no Writer is added or removed; main
// adds none after step 2. On null the failure has already been reported, so the caller just ends.
Writer* FindWriter(std::vector<Writer>& writers, const std::string& className) {
    for (Writer& writer : writers)
        if (writer.className == className)
            return &writer;
    Failed("no " + className + " among the encoders", Format("register %s again", kModuleFile));
    return nullptr;
}

bool RunWaveGraph(Writer& wave, const std::string& folder) {
    Step(5, "The WAVE writer's graph: Run, then Stop (CDirectShowFilter)");
    // The folder is saved before Run, so that it is in place when the graph starts.
    // PropertyRoundTrip later reads the same property and expects this exact text.
    if (!SetOutputFolder(wave.component, folder))
        return Failed("cannot save the WAVE component's output folder", kRerun);
    Row("output folder", Format("%s  (VLSaveComponentPropertyValue \"%s\")", folder.c_str(),
                                fixture::kOutputFolderProperty));
    // The cast to a reference throws if the object is of another type, and it needs an object to
    // look at, so step 3 must have succeeded for this writer.
    auto& graph = dynamic_cast<CDirectShowFilter&>(*wave.object);
    HRESULT result = graph.Run(0);
    if (FAILED(result))
        return Failed(Format("Run failed (0x%08lX)", static_cast<unsigned long>(result)), kRerun);
    // The WAV file is complete only after Stop, whose result also tells whether writing worked.
    // The file name is therefore asked for after this call.
    result = graph.Stop();
    if (FAILED(result))
        return Failed(Format("Stop failed to write the WAV file (0x%08lX)",
                             static_cast<unsigned long>(result)),
                      "check that the output folder can be written");
    const std::string file = fixture::LastWaveFile();
    const auto info = fixture::ReadWaveFileInfo(file);
    if (!info)
        return Failed("no readable WAV file at " + file, kRerun);
    Row("file", file);
    const std::string hostPath = HostPath(file);
    if (!hostPath.empty())
        Row("", hostPath);
    // The length is frames divided by frames per second, so 22050 frames at 44100 Hz give 0.50 s.
    // Without the cast to double, the whole-number division would give 0.
    Row("format",
        Format("PCM, %u channels, %u bits, %u Hz, %u frames (%.2f s)", info->format.channels,
               info->format.bitsPerSample, info->format.samplesPerSec, info->frames,
               static_cast<double>(info->frames) / info->format.samplesPerSec));
    return true;
}

// Registers the reference filter's extra class as a component (and only
// there), creates its object with VLCreateInstance, and unregisters it.
bool CreateInstanceRoundTrip() {
    const GUID& component = fixture::kComponentId;
    // GetModuleHandleA finds only a DLL that is already loaded in this process. It adds no
    // reference, so there is nothing to free.
    const HMODULE library = GetModuleHandleA(kFilterFile);
    tagVLINTRFCRESULT result = VLRegisterServer(library, component, "Velora reference component",
                                                nullptr, nullptr, nullptr);
    if (result != VLINTRFC_OK)
        return Failed(
            Format("VLRegisterServer of the reference component failed (result %d)", result),
            kRerun);
    IBaseFilter* filter = nullptr;
    result = VLCreateInstance(component, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&filter));
    // Starts as the null GUID, so an instance that was never created, or that did not give its
    // class, fails the comparison below.
    CLSID created = GUID_NULL;
    if (result == VLINTRFC_OK && filter) {
        filter->GetClassID(&created);
        filter->Release();
    }
    // The filter has been released by now; an object still held would keep its library in use.
    // Unregistering comes before the result is checked, so that a failed creation does not leave
    // the component registered.
    VLFreeUnusedLibraries();
    VLUnregisterServer(component, nullptr, nullptr, nullptr);
    if (result != VLINTRFC_OK || created != component)
        return Failed(Format("VLCreateInstance of %s failed (result %d)",
                             GuidText(component).c_str(), result),
                      Format("check that %s exports DllGetClassObject", kFilterFile));
    Row("instance", Format("VLCreateInstance %s gave an IBaseFilter of that class,",
                           GuidText(created).c_str()));
    Row("", Format("loaded from %s, a component the system's classes do not know", kFilterFile));
    return true;
}

// Reads back the property that step 5 saved for the WAVE component.
bool PropertyRoundTrip(const GUID& wave, const std::string& folder) {
    // The buffer is zeroed and the call is told of one byte less, so the text ends in a zero even
    // if the stored data has none.
    unsigned char data[MAX_PATH + 1] = {};
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    unsigned long size = 0;
    const tagVLINTRFCRESULT result = VLRetrieveComponentPropertyValue(
        wave, fixture::kOutputFolderProperty, &type, data, sizeof data - 1, &size);
    const std::string text(reinterpret_cast<const char*>(data));
    if (result != VLINTRFC_OK || type != VLVALUETYPE_STRING || text != folder)
        return Failed(Format("VLRetrieveComponentPropertyValue of \"%s\" gave result %d, \"%s\"",
                             fixture::kOutputFolderProperty, result, text.c_str()),
                      kRerun);
    Row("property", Format("\"%s\" of %s, a text of %lu bytes:", fixture::kOutputFolderProperty,
                           GuidText(wave).c_str(), size));
    Row("", text);
    return true;
}

// Names an object of the WAVE component and finds the name by its identifier.
bool ObjectIdRoundTrip(const GUID& wave) {
    constexpr const char* kObjectName = "Demo recording";
    GUID id = GUID_NULL;
    // The new identifier is the only link between the two calls: the name must come back from the
    // identifier alone. The exact comparison below catches a lookup that succeeds but gives
    // another name.
    tagVLINTRFCRESULT result = VLGenerateObjectID(wave, kObjectName, &id, 0);
    if (result != VLINTRFC_OK)
        return Failed(Format("VLGenerateObjectID failed (result %d)", result), kRerun);
    char name[256] = {};
    unsigned long needed = 0;
    result = VLGetObjectKey(wave, id, name, sizeof name, &needed);
    if (result != VLINTRFC_OK || std::strcmp(name, kObjectName) != 0)
        return Failed(Format("VLGetObjectKey gave result %d, \"%s\"", result, name), kRerun);
    Row("object id", Format("\"%s\" -> %s -> \"%s\"", kObjectName, GuidText(id).c_str(), name));
    return true;
}

bool ProfileRoundTrip(const std::string& folder) {
    const std::string file = folder + "\\VeloraDemo.ini";
    const char* section = "Demo";
    const char* key = "Greeting";
    const char* value = "written and read back by the services";
    char text[256] = {};
    unsigned long needed = 0;
    // The conditions run in this order and stop at the first failure: write, read back, and
    // compare only when the read worked, since otherwise the text buffer means nothing.
    if (VLSetIniFileStringValueData(file.c_str(), section, key, value) != VLINTRFC_OK ||
        VLGetIniFileStringValueData(file.c_str(), section, key, text, sizeof text, &needed) !=
            VLINTRFC_OK ||
        std::strcmp(text, value) != 0)
        return Failed("profile value round trip in " + file + " failed",
                      "check that the output folder can be written");
    Row("profile", Format("[%s] %s = \"%s\"", section, key, text));
    Row("", "in " + file);
    return true;
}

// The entries that `logText` wrote into the timing log: how many, and the
// last one's key and value.
struct LogEntries {
    std::size_t count = 0;
    std::string last;
};

// Any failed lookup, or no matching entry, gives a count of 0 and an empty text together, so the
// caller needs to test only the text. It asks for the needed size first and then for the key
// names.
LogEntries LoggedEntries(const char* logText) {
    unsigned long needed = 0;
    if (VLGetIniFileKeyNames(kTimingLog, kTimingSection, nullptr, 0, &needed) != VLINTRFC_OK)
        return {};
    std::vector<char> names(needed);
    if (VLGetIniFileKeyNames(kTimingLog, kTimingSection, names.data(), needed, &needed) !=
        VLINTRFC_OK)
        return {};
    LogEntries entries;
    std::string last;
    // The entries are recognised by the end of their key, which is "> " followed by the log text.
    // Whatever stands in front may differ from run to run.
    const std::string ending = std::string("> ") + logText;
    // The names lie one after another, each with its own zero, and an empty name ends the list.
    // Adding the length and 1 steps over the zero to the next name.
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
        const std::string candidate(name);
        // The key must be longer than the ending, which also keeps the subtraction in the next
        // line from wrapping below zero.
        if (candidate.size() > ending.size() &&
            candidate.compare(candidate.size() - ending.size(), ending.size(), ending) == 0) {
            ++entries.count;
            // Overwritten at each match, so the entry that stands last in the list remains.
            last = candidate;
        }
    }
    char value[128] = {};
    if (last.empty() || VLGetIniFileStringValueData(kTimingLog, kTimingSection, last.c_str(), value,
                                                    sizeof value, &needed) != VLINTRFC_OK)
        return {};
    entries.last = last + " = " + value;
    return entries;
}

bool TimingRoundTrip() {
    constexpr const char* kLogText = "VeloraDemo sleep of 10 ms";
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    unsigned long elapsed = 0;
    // The first argument is 1 to start and 0 to stop. The frequency and the start count are kept
    // here by the caller between the two calls, so both must be given the same variables.
    if (!VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr))
        return Failed("VLMeasureTiming could not start", "the performance counter is missing");
    Sleep(10);
    // Only the stop call is given the log text and a place for the elapsed time. Sleep can take
    // longer than asked, so the time, about 10000 micro-seconds or more, is printed and not
    // tested.
    if (!VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, kLogText))
        return Failed("VLMeasureTiming could not stop", "the performance counter is missing");
    const LogEntries entries = LoggedEntries(kLogText);
    if (entries.last.empty())
        return Failed(Format("no entry in the timing log %s", kTimingLog),
                      "check that drive C: of the prefix can be written");
    Row("timing",
        Format("a 10 ms sleep took %lu micro-second; the timing log keeps the entry of", elapsed));
    Row("", Format("every run, %lu of this demo so far, the last:",
                   static_cast<unsigned long>(entries.count)));
    Row("", entries.last);
    // The log is located on the host only for the printed line; an empty path, as outside Wine,
    // just leaves out the part in brackets.
    const std::string logPath = PrefixPath(kTimingLog);
    Row("", std::string("in ") + kTimingLog + (logPath.empty() ? "" : "  (" + logPath + ")"));
    return true;
}

bool SharedMemoryRoundTrip() {
    constexpr const char* kName = "VeloraDemoSharedBlock";
    constexpr const char* kText = "seen through both objects";
    CVLGlobalMemObj writer;
    CVLGlobalMemObj reader;
    // Both flags start at -1, a value that stands out in the printed rows if Create did not set
    // them.
    int writerFound = -1;
    int readerFound = -1;
    unsigned long error = 0;
    auto* written = static_cast<char*>(writer.Create(4096, kName, &writerFound, &error));
    if (!written)
        return Failed(Format("CVLGlobalMemObj::Create failed (error %lu)", error), kRerun);
    std::strcpy(written, kText);
    // The second object asks for the same name and size as the first while that one still holds
    // the block, so both should see the same memory.
    const auto* read = static_cast<const char*>(reader.Create(4096, kName, &readerFound, &error));
    // The comparison must be made before either Destroy, because both pointers lead into the
    // shared block. Its result is kept so that both objects are cleaned up whether or not the
    // texts agree.
    const bool same = read && std::strcmp(read, kText) == 0;
    if (read)
        reader.Destroy(nullptr);
    writer.Destroy(nullptr);
    if (!same)
        return Failed(Format("the second CVLGlobalMemObj did not see the block (error %lu)", error),
                      kRerun);
    Row("shared memory",
        Format("block \"%s\" created by one object (existed %d),", kName, writerFound));
    Row("", Format("opened by another (existed %d), which read \"%s\"", readerFound, kText));
    return true;
}

// The chain stops at the first round trip that fails. It must run after step 5, because
// PropertyRoundTrip compares the saved property with this same folder.
bool ShowServices(const GUID& wave, const std::string& folder) {
    Step(6, "One round trip of each other service");
    return CreateInstanceRoundTrip() && PropertyRoundTrip(wave, folder) &&
           ObjectIdRoundTrip(wave) && ProfileRoundTrip(folder) && TimingRoundTrip() &&
           SharedMemoryRoundTrip();
}

} // namespace
} // namespace demo

int main(int argc, char** argv) {
    using namespace demo;
    // The options are looked at before the number of arguments is checked, so a help option works
    // beside too many folders. ShowUsage and RefuseArgument are relied on to end the program, as
    // no return follows them.
    for (int i = 1; i < argc; ++i) {
        if (IsHelpArgument(argv[i]))
            ShowUsage(kUsage);
        if (IsOption(argv[i]))
            RefuseArgument("VeloraDemo", "unknown option", argv[i]);
    }
    if (argc > 2)
        RefuseArgument("VeloraDemo", "one output folder at most, not also", argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const ComApartment com(COINIT_MULTITHREADED);
    if (FAILED(com.Result())) {
        Failed("cannot initialise COM", "check the Wine installation");
        return 1;
    }
    const std::string folder = ProgramFolder();
    std::printf("Velora encoder writers, demo in %s\n", folder.c_str());
    // Declared after the COM apartment and so destroyed before it, on every return from here on.
    // The writers hold COM filters, which must be released while COM is still initialised.
    std::vector<Writer> writers;
    // The steps depend on each other in this order: registration makes the components known, the
    // list provides the writers, and the messages need both. Each one has already printed its own
    // failure, so only the exit code is left to give.
    if (!RegisterServers(folder) || !ListEncoders(writers) || !CreateAndSendMessages(writers))
        return 1;
    PrintReceived(writers);
    Writer* wave = FindWriter(writers, "CWAVEWriter");
    if (!wave)
        return 1;
    const std::string output = PrepareOutputFolder(argc > 1 ? argv[1] : "demo-output");
    // An empty path means PrepareOutputFolder has reported its failure. The services come last
    // because they use the property and the folder that the graph step set up.
    if (output.empty() || !RunWaveGraph(*wave, output) || !ShowServices(wave->component, output))
        return 1;
    return 0;
}
