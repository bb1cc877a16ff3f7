// What the command-line tools share on their command lines (CLI11):
// --help and --version on standard output with exit 0, and a usage error
// (unknown subcommand or option, a missing or bad value) in one line on
// standard error with exit 2. Messages of the tools are in English; the
// installer's own texts stay French.
#pragma once

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "tvm_version.h"

namespace tvm::tools {

inline constexpr int kUsageExit = 2;

// A tool's top-level parser: its name, one line saying what it does, and
// --version from the project's one version value.
inline void setUpTool(CLI::App& app) {
    app.set_version_flag("--version", app.get_name() + " " + kInstallerVersion, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
}

// Parses the command line. Returns -1 when the tool goes on, otherwise the
// exit code: 0 after --help or --version, 2 after a usage error.
inline int parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << app.get_name() << ": " << e.what() << " (see " << app.get_name() << " --help)\n";
        return kUsageExit;
    }
}

}  // namespace tvm::tools
