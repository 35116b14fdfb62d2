// The command line of brenvik-tool: each subcommand is a file of its own
// that adds itself to the program with addCommand, its options and its run
// function; main.cpp lists the files' add functions, one line each.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brenvik {

// A subcommand's work once its arguments are parsed: returns the exit
// status (0, or 1 when a file was refused or an I/O step failed) and throws
// ToolError for a failure that ends it.
using CommandRun = std::function<int()>;

// Adds the subcommand `name`; when it is the one given, its `run` is the
// program's work. Returns the subcommand, for its options.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description, CommandRun run);

// The run of the subcommand given on the command line (empty before parsing).
CommandRun& selectedCommand();

// The command line as typed, quoted for a POSIX shell where a word needs it
// (what a report says it was made by); main sets it.
void setCommandLine(int argc, const char* const* argv);
const std::string& commandLine();

// Argument helpers with the tool's messages and help texts.
// A positional input: a file name, or "-" for standard input.
CLI::Option* addInput(CLI::App* command, const std::string& name, std::string& value, const std::string& what);
// A positional output or an output option: a file name, or "-" for
// standard output; an empty name is wrong usage.
CLI::Option* addOutput(CLI::App* command, const std::string& name, std::string& value, const std::string& what);
// Files a command reads and writes, checked before it runs: an output that
// names an input (by name, or the same file through another path or a link)
// is refused, and so are two outputs that name one file. addInput and
// addOutput mark their values; an option that may name a file (a matrix
// file, a list of them separated by commas) is marked with these.
void readsFiles(CLI::App* command, const std::string* value, bool commaList = false);
void readsFiles(CLI::App* command, const std::vector<std::string>* values);
void writesFile(CLI::App* command, const std::string* value);
// Refuses an empty name (wrong usage).
CLI::Validator nonEmptyName();
// Accepts one of `words` only: "must be a, b or c (got 'x')" otherwise.
CLI::Validator oneOfWords(const std::vector<std::string>& words, const std::string& name);
// --max-pixels N, default defaultMaxPixels.
CLI::Option* addMaxPixels(CLI::App* command, std::uint64_t& value);
// --format bmp|png for a picture output.
CLI::Option* addPictureFormat(CLI::App* command, std::string& value);
// An integer option checked against [low, high], with a message naming it.
CLI::Option* addIntOption(CLI::App* command, const std::string& name, int& value, const std::string& what,
                          long long low, long long high, const std::string& rangeText);

// The registration functions, one per command file.
void addInfoCommand(CLI::App& app);
void addEncodeCommand(CLI::App& app);
void addDecodeCommand(CLI::App& app);
void addCompareCommand(CLI::App& app);
void addSmoothCommand(CLI::App& app);
void addRoundtripCommand(CLI::App& app);
void addRdCommand(CLI::App& app);
void addTransformCommand(CLI::App& app);

}  // namespace brenvik
