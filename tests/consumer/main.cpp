// Links the module and the host libraries from the install tree and checks
// that loading the module announced its three writer factories.
#include "velora/MoxGrph.h"

#include <cstdio>

int main() {
    HMODULE module = LoadLibraryA("MoxEnc.mox");
    if (!module) {
        std::printf("cannot load MoxEnc.mox\n");
        return 1;
    }
    const char* writers[] = {"CMP3Writer", "CWAVEWriter", "CWMAWriter"};
    int missing = 0;
    for (const char* name : writers) {
        bool found = velora::host::FindFactory(name) != nullptr;
        std::printf("%s: %s\n", name, found ? "announced" : "missing");
        missing += found ? 0 : 1;
    }
    FreeLibrary(module);
    return missing;
}
