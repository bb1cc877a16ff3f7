// What the command-line tools share on their command lines (CLI11):
// --help and --version on standard output with exit 0, and a usage error
// (unknown subcommand or option, a missing or bad value) in one line on
// standard error with exit 2. Messages of the tools are in English; the
// installer's own texts stay French.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>

#include "platform/errors.h"
#include "platform/text.h"
#include "tvm_version.h"

namespace tvm::tools {

inline constexpr int kUsageExit = 2;

// A tool's top-level parser: its name, one line saying what it does, and
// --version from the project's one version value.
inline void setUpTool(CLI::App& app) {
    app.set_version_flag("--version", app.get_name() + " " + kInstallerVersion, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
}

// The one line of a usage error. An option that neither the tool nor its
// subcommand knows, or a first word that names no subcommand of a tool made
// of subcommands, is told as such, whatever else CLI11 found wrong first (a
// missing required option, say).
inline std::string usageErrorText(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    const auto commands = app.get_subcommands([](const CLI::App* sub) {
        return !sub->get_name().empty() && dynamic_cast<const CLI::Option_group*>(sub) == nullptr;
    });
    const CLI::App* scope = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.size() > 1 && word[0] == '-') {
            const std::string name = word.substr(0, word.find('='));
            if (!scope->get_option_no_throw(name) && !app.get_option_no_throw(name))
                return "unknown option '" + name + "'";
            continue;
        }
        if (scope != &app || commands.empty()) continue;
        const auto sub = std::find_if(commands.begin(), commands.end(),
                                      [&](const CLI::App* command) { return command->check_name(word); });
        if (sub == commands.end()) return "unknown command '" + word + "'";
        scope = *sub;
    }
    return e.what();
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
        std::cerr << app.get_name() << ": " << usageErrorText(app, e, argc, argv) << " (see " << app.get_name()
                  << " --help)\n";
        return kUsageExit;
    }
}

// The text of an error for a tool's standard error, in English and UTF-8.
// The platform's errors carry the texts the installer shows (French,
// CP1252): the ones a tool meets are given its own words here.
inline std::string englishText(const std::exception& e) {
    const std::string text = e.what();
    const auto after = [&](const std::string& prefix) {
        return cp1252ToUtf8(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
    };
    if (dynamic_cast<const ConvertError*>(&e)) {
        const std::string value = text.substr(0, text.rfind("' n'est pas"));
        return "'" + cp1252ToUtf8(value.starts_with("'") ? value.substr(1) : value) + "' is not a valid whole number";
    }
    if (const auto* io = dynamic_cast<const InOutError*>(&e))
        return "input/output error (Windows error " + std::to_string(io->code()) + ")";
    if (dynamic_cast<const FileOpenError*>(&e))
        return "cannot open the file " + after("Impossible d'ouvrir le fichier ");
    if (dynamic_cast<const FileCreateError*>(&e))
        return "cannot create the file " + after(
                                               "Impossible de cr\xE9"
                                               "er le fichier ");
    if (dynamic_cast<const DecompressionError*>(&e)) return "damaged compressed stream";
    if (dynamic_cast<const RegistryError*>(&e)) return "registry: " + cp1252ToUtf8(text);
    if (const std::string lock = "Une autre installation utilise les fichiers de travail de "; text.starts_with(lock)) {
        const size_t since = text.find(" depuis plus de ", lock.size());
        const std::string computer = cp1252ToUtf8(text.substr(lock.size(), since - lock.size()));
        std::string seconds;
        for (size_t i = since == std::string::npos ? text.size() : since + 16;
             i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            seconds += text[i];
        return "another expansion has used the working files of " + computer + " for more than " + seconds +
               " s: nothing was done, try again when it has finished";
    }
    return cp1252ToUtf8(text);
}

}  // namespace tvm::tools
