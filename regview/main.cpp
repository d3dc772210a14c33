// VLRegView: shows what the component registry holds; see --help.
#include "OwnModule.h"
#include "RegView.h"

int main(int argc, char** argv) {
    const velora::regview::OwnModule module;
    if (const std::optional<std::string>& problem = module.Problem()) {
        std::fprintf(stderr, "VLRegView: %s\n", problem->c_str());
        return velora::regview::kCannotStart;
    }
    return velora::regview::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
