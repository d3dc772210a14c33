// Where the programs and modules of each architecture live: this program's
// folder; in a build tree, the bin folders of both builds (build/bin for
// i686, build-x86_64/bin for x86_64) and their install trees; on an installed
// system, the folders the two packages install into (Program Files (x86) for
// the 32-bit one, Program Files for the 64-bit one). The hints of the viewer
// and the browser name the program of the right architecture by these.
#pragma once

#include "RegistryModel.h"

#include <optional>
#include <string>
#include <vector>

namespace velora::regview {

// This program's folder, without a trailing separator.
[[nodiscard]] std::string ProgramFolder();

// The folder that holds the programs built for the view's architecture: this
// program's own for its own view; for the other, the other build's bin folder
// when this program runs from a build tree, the other package's folder
// otherwise.
[[nodiscard]] std::string ProgramsFolder(View view);

// What holds the programs of that folder: "the i686 build", "the 32-bit
// package", ...: said when the program is not there.
[[nodiscard]] std::string ProgramsFolderSource(View view);

// A command line that runs `program` of the view's architecture with the
// arguments: its full path, quoted when it holds a blank, and a word that
// names what installs it when it is not there.
[[nodiscard]] std::string ProgramCommand(View view, const std::string& program,
                                         const std::string& arguments);

// Another copy of the module `name` built for `machine` in the folders above,
// other than `except`; nothing when there is none.
[[nodiscard]] std::optional<std::string> FindModuleCopy(const std::string& name, WORD machine,
                                                        const std::string& except);

} // namespace velora::regview
