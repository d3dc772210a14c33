// VLRegView: shows what the component registry holds; see --help.
#include "OwnModule.h"
#include "RegView.h"

int main(int argc, char** argv) {
    const velora::regview::OwnModule module;
    return velora::regview::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr,
                                module.Problem());
}
