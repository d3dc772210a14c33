// Opens the named block that its parent created, checks that it holds the
// text given on the command line, and answers by writing "reply" after it.
// Exit codes: 0 all well, 2 bad arguments, 3 no block, 4 the block was new,
// 5 other bytes than expected.
#include "velora/VLServices.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const char* name = argv[1];
    const char* expected = argv[2];
    velora::CVLGlobalMemObj block;
    int alreadyExisted = -1;
    auto* bytes = static_cast<char*>(block.Create(1, name, &alreadyExisted, nullptr));
    if (!bytes)
        return 3;
    if (alreadyExisted != 1)
        return 4;
    const std::size_t length = std::strlen(expected) + 1;
    if (std::memcmp(bytes, expected, length) != 0)
        return 5;
    std::memcpy(bytes + length, "reply", 6);
    block.Destroy(nullptr);
    return 0;
}
