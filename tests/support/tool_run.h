// Runs one of the project's command-line tools as the user runs it: the
// program beside the test binary, its output and errors kept in files of a
// scratch folder, its exit status (128 + signal when killed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tvm::test {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Whole content of a host file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& file);

// Starts `tool` (a name such as "tvmworld") found beside the running test
// binary with `args`; stdout and stderr go through scratch/out.txt and
// err.txt, which are gone again when it returns.
ToolRun runTool(const std::string& tool, std::vector<std::string> args, const std::filesystem::path& scratch);

}  // namespace tvm::test
