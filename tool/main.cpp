// brenvik-tool: codes, decodes, compares and smooths BMP and PNG pictures
// with the brenvik engine. The command line only; each subcommand is a file
// of its own (command_line.h).
#include "command_line.h"
#include "tool_error.h"

#include <brenvik/io/output_file.h>
#include <brenvik/kernel_path.h>

#include <CLI/CLI.hpp>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#ifndef BRENVIK_VERSION
#define BRENVIK_VERSION "unknown"
#endif

namespace {

using AddCommand = void (*)(CLI::App&);

// The subcommands, in the order --help lists them: one line each.
constexpr AddCommand commands[] = {
    brenvik::addInfoCommand,   brenvik::addEncodeCommand,    brenvik::addDecodeCommand, brenvik::addCompareCommand,
    brenvik::addSmoothCommand, brenvik::addRoundtripCommand, brenvik::addRdCommand,     brenvik::addTransformCommand,
};

int usageError(const std::string& what, const std::string& helpCommand);

// Runs the selected command; a refused file or failed I/O is printed and
// gives status 1, wrong usage found by the command status 2.
int runCommand(const brenvik::CommandRun& command, const std::string& where) {
  try {
    return command();
  } catch (const brenvik::UsageError& e) {
    return usageError(e.what(), where);
  } catch (const brenvik::ToolError& e) {
    brenvik::printToolMessage(e.what());
  } catch (const std::bad_alloc&) {
    brenvik::printToolMessage("out of memory");
  } catch (const std::exception& e) {
    brenvik::printToolMessage(e.what());
  }
  return 1;
}

// Standard output carries the results (a PSNR line, a table, header fields,
// a picture or a code): when they could not all be written (a full disk, a
// closed pipe end), the run failed.
int checkStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int reason = errno;
  brenvik::printToolMessage(brenvik::fileFailureText(brenvik::FileError::writeFailed, "standard output", reason));
  return 1;
}

std::string commandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + command->get_name();
  return list;
}

// Wrong usage: "brenvik-tool: <what>" and where help is, status 2.
int usageError(const std::string& what, const std::string& helpCommand) {
  std::fprintf(stderr, "brenvik-tool: %s\nRun '%s --help' for more information.\n", what.c_str(), helpCommand.c_str());
  return 2;
}

// "brenvik-tool encode": the program and its command, once parsed.
std::string commandWords(const CLI::App& app) {
  std::string words = "brenvik-tool";
  for (const CLI::App* command : app.get_subcommands()) words += " " + command->get_name();
  return words;
}

// The same before parsing: the program and the first word that names a command.
std::string commandWords(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!app.get_subcommands([&](const CLI::App* c) { return c->check_name(argv[i]); }).empty())
      return std::string("brenvik-tool ") + argv[i];
  return "brenvik-tool";
}

// "--zstd 5": --zstd is a flag whose level is joined to it (--zstd=5), so
// the 5 would be taken as a file name. A whole number after --zstd that
// names no file gets the message saying how to write it.
std::string zstdLevelHint(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string word = argv[i];
    const std::string next = argv[i + 1];
    if (word == "--") break;
    if (word != "--zstd" || next.empty()) continue;
    const std::size_t digits = next[0] == '-' ? 1 : 0;
    if (next.size() == digits || next.find_first_not_of("0123456789", digits) != std::string::npos) continue;
    std::error_code ignored;
    if (std::filesystem::exists(next, ignored)) continue;
    return "--zstd " + next + ": the level is joined to the option, --zstd=" + next + " (--zstd alone is level 19)";
  }
  return "";
}

}  // namespace

namespace {

int runProgram(int argc, char** argv) {
  brenvik::setCommandLine(argc, argv);
  // A write past the file-size limit (ulimit -f) then fails with EFBIG and
  // is reported as a write failure naming the output, on every path, the
  // standard output included, instead of ending the process with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  // A standard stream that was closed (2>&-) is opened on /dev/null, so
  // that no file the run opens takes its number (a message would then go
  // into an output) and the run ends as it would with the stream open:
  // messages to a closed standard error are lost, the status is the same.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
  CLI::App app{"Codes, decodes, compares and smooths BMP and PNG pictures with the brenvik engine.", "brenvik-tool"};
  app.set_version_flag("-V,--version", "brenvik-tool " BRENVIK_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 on success, 1 on bad input or failed I/O, 2 on wrong usage.\n");
  // Options of the program are taken after the command too.
  app.fallthrough();
  bool fsync = false;
  app.add_flag("--fsync", fsync, "Flush every output file and its folder to the disk before ending");
  // The two kernel paths give the same bytes; choosing one narrows a report down.
  std::string kernelPathName = "fast";
  app.add_option("--kernel-path", kernelPathName,
                 "The engine's kernels: fast (AVX2 + FMA where the CPU has them, the default) or plain (the "
                 "definition of every result); both give the same output")
      ->check(CLI::IsMember({"plain", "fast"}));
  app.add_flag("-q,--quiet", brenvik::quietRun(), brenvik::quietHelp);
  for (const AddCommand add : commands) add(app);

  // The first word that is not an option names the command.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--kernel-path") ++i;  // its value is not a command
    if (!word.empty() && word[0] == '-') continue;
    const auto known = app.get_subcommands([&](const CLI::App* command) { return command->check_name(word); });
    if (known.empty())
      return usageError("unknown command '" + word + "' (the commands are " + commandList(app) + ")", "brenvik-tool");
    break;
  }
  if (const std::string hint = zstdLevelHint(argc, argv); !hint.empty())
    return usageError(hint, commandWords(app, argc, argv));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return checkStandardOutput(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return checkStandardOutput(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return checkStandardOutput(app.exit(e));
  } catch (const CLI::ParseError& e) {
    const std::string where = commandWords(app);
    if (app.get_subcommands().empty() && std::string(e.what()).find("subcommand") != std::string::npos)
      return usageError("a command is required (" + commandList(app) + ")", where);
    return usageError(e.what(), where);
  }
  brenvik::setOutputSync(fsync);
  brenvik::removeTemporaryFilesOnSignals();
  brenvik::selectKernelPath(kernelPathName == "plain" ? brenvik::KernelPath::plain : brenvik::KernelPath::fast);
  if (!brenvik::selectedCommand())
    return usageError("a command is required (" + commandList(app) + ")", "brenvik-tool");
  return checkStandardOutput(runCommand(brenvik::selectedCommand(), commandWords(app)));
}

}  // namespace

int main(int argc, char** argv) {
  // The commands name the file a failed allocation was for; before a
  // command runs (the command line itself) there is none to name.
  try {
    return runProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    brenvik::printToolMessage("out of memory");
    return 1;
  }
}
