// VLInspect: shows what the component registry holds; see --help.
#include "Inspect.h"

int main(int argc, char** argv) {
    return velora::inspect::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
