// VLRegView: shows what the component registry holds; see --help.
#include "RegView.h"

int main(int argc, char** argv) {
    return velora::regview::Run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
