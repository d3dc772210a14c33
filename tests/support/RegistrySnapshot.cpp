// Keeps the machine-wide registration of the module and of the encoder
// filter (both registry views) in a file across the processes of a test that
// must write the real HKEY_LOCAL_MACHINE, and puts it back afterwards.
//
// Usage: RegistrySnapshot save FILE      the registration as found
//        RegistrySnapshot restore FILE   exactly that again, checked
//        RegistrySnapshot remove         no registration in either view
#include "MachineRegistration.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using velora::test::MachineRegistrationSnapshot;

int Failed(const std::string& what) {
    std::fprintf(stderr, "RegistrySnapshot: %s\n", what.c_str());
    return 1;
}

int Save(const char* file) {
    const auto snapshot = MachineRegistrationSnapshot::Take();
    if (!snapshot)
        return Failed("cannot read the registration");
    std::ofstream out(file, std::ios::binary);
    out << snapshot->Text();
    out.close();
    return out ? 0 : Failed(std::string("cannot write ") + file);
}

int Restore(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Failed(std::string("cannot read ") + file);
    std::ostringstream text;
    text << in.rdbuf();
    const auto saved = MachineRegistrationSnapshot::FromText(text.str());
    if (!saved)
        return Failed(std::string(file) + " is no registration snapshot");
    if (const LONG rc = saved->Restore(); rc != ERROR_SUCCESS)
        return Failed("restoring failed with system error " + std::to_string(rc));
    const auto now = MachineRegistrationSnapshot::Take();
    if (!now || !(*now == *saved))
        return Failed("the registration read back differs from the snapshot");
    return 0;
}

int Remove() {
    const LONG rc = velora::test::RemoveMachineRegistration();
    return rc == ERROR_SUCCESS ? 0
                               : Failed("removing failed with system error " + std::to_string(rc));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "save") == 0)
        return Save(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "restore") == 0)
        return Restore(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "remove") == 0)
        return Remove();
    std::fprintf(stderr, "usage: RegistrySnapshot save FILE | restore FILE | remove\n");
    return 2;
}
