// Where the viewer's reports go: results to `out`, complaints to `err`, as
// aligned text or as one JSON document.
#pragma once

#include <cstdio>

namespace velora::regview {

struct Output {
    std::FILE* out;
    std::FILE* err;
    bool json = false;
};

} // namespace velora::regview
