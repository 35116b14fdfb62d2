/*
 * Joins the subcommands to the CLI11 parser and gives them option helpers whose checks refuse bad
 * words and numbers during parsing. Registration stores pointers to option values in a table kept
 * per command; parsing then fills the values and has the given command's callback put a run in
 * selectedCommand. Calling that run first compares the marked outputs with the marked inputs and
 * only then does the command's work. The option variables must therefore stay at their addresses
 * until the run ends.
 */
#include "command_line.h"

#include "input_file.h"
#include "tool_error.h"

#include <brenvik/io/output_file.h>
#include <brenvik/io/picture_file.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

namespace brenvik {

// Until a parser callback assigns to it, the std::function is empty and tests false, which is how
// main tells that no command was selected.
CommandRun& selectedCommand() {
  static CommandRun run;
  return run;
}

namespace {

// The option values of each command that name files it reads or writes;
// they point into the command's options, which live as long as the program.
struct FileNames {
  std::vector<const std::string*> inputs;
  std::vector<const std::string*> inputLists;  // names separated by commas
  std::vector<const std::vector<std::string>*> inputVectors;
  std::vector<const std::string*> outputs;
};

std::map<const CLI::App*, FileNames>& fileNames() {
  static std::map<const CLI::App*, FileNames> names;
  return names;
}

void refuseOutputsNamingInputs(const CLI::App* command) {
  const FileNames& names = fileNames()[command];
  std::vector<std::string> inputs;
  for (const std::string* value : names.inputs) inputs.push_back(*value);
  for (const std::vector<std::string>* values : names.inputVectors)
    inputs.insert(inputs.end(), values->begin(), values->end());
  // With "a,,b", "a" is taken, the empty piece between the commas is skipped because comma equals
  // at, and "b" runs to the end: find gives npos, which min turns into the size, 4. Setting at to
  // 5 then ends the loop.
  for (const std::string* list : names.inputLists)
    for (std::size_t at = 0; at <= list->size();) {
      const std::size_t comma = std::min(list->find(',', at), list->size());
      if (comma > at) inputs.push_back(list->substr(at, comma - at));
      at = comma + 1;
    }
  // An option that was left out has an empty value, and "-" as an input is standard input, not a
  // file an output could overwrite.
  std::erase_if(inputs, [](const std::string& name) { return name.empty() || isStandardStream(name); });
  std::vector<std::string> outputs;
  for (const std::string* value : names.outputs)
    if (!value->empty() && !isStandardStream(*value)) {
      refuseOverwritingInputs(*value, inputs);
      // The list holds only the outputs already passed, so none is compared with itself: the third
      // of a, b, c is held against a and b.
      refuseOverwritingInputs(*value, outputs, FileError::outputsInOneFile);
      outputs.push_back(*value);
    }
}

std::string& commandLineText() {
  static std::string text;
  return text;
}

// A word as a POSIX shell reads it back: bare when it is made of safe
// characters only, else in single quotes.
std::string shellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./,=:+@%") ==
          std::string::npos)
    return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes the quoting, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void setCommandLine(int argc, const char* const* argv) {
  std::string text = "brenvik-tool";
  for (int i = 1; i < argc; ++i) text += " " + shellWord(argv[i]);
  commandLineText() = text;
}

const std::string& commandLine() { return commandLineText(); }

CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description, CommandRun run) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_flag("-q,--quiet", quietRun(), quietHelp);
  command->callback([command, run = std::move(run)] {
    // Parsing only stores the run. main calls it after applying the program's own options and
    // inside its handlers, so a refusal here is reported like other failures of the command.
    selectedCommand() = [command, run] {
      refuseOutputsNamingInputs(command);
      return run();
    };
  });
  return command;
}

void readsFiles(CLI::App* command, const std::string* value, bool commaList) {
  (commaList ? fileNames()[command].inputLists : fileNames()[command].inputs).push_back(value);
}

void readsFiles(CLI::App* command, const std::vector<std::string>* values) {
  fileNames()[command].inputVectors.push_back(values);
}

void writesFile(CLI::App* command, const std::string* value) { fileNames()[command].outputs.push_back(value); }

CLI::Option* addInput(CLI::App* command, const std::string& name, std::string& value, const std::string& what) {
  readsFiles(command, &value);
  return command->add_option(name, value, what + " (- for standard input)")->required()->type_name("FILE");
}

CLI::Validator nonEmptyName() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("an empty name is not an output") : std::string(); },
      "", "name");
}

CLI::Validator oneOfWords(const std::vector<std::string>& words, const std::string& name) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i)
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return CLI::Validator(
      [words, list](std::string& text) {
        return std::find(words.begin(), words.end(), text) != words.end() ? std::string()
                                                                          : "must be " + list + " (got '" + text + "')";
      },
      "", name);
}

CLI::Option* addOutput(CLI::App* command, const std::string& name, std::string& value, const std::string& what) {
  writesFile(command, &value);
  return command->add_option(name, value, what + " (- for standard output)")->type_name("FILE")->check(nonEmptyName());
}

namespace {

// A whole number in [low, high], or the message saying what it must be.
std::string checkWholeNumber(const std::string& text, long long low, long long high, const std::string& rangeText) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test, since strtoll then leaves end on the terminator as if all had
  // been read. ERANGE matters where high is INT64_MAX: a larger number is clamped to that value
  // and would pass the range test. For "12x", end stops at the x and the text is refused.
  if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE || value < low || value > high)
    return "must be " + rangeText + " (got '" + text + "')";
  return "";
}

}  // namespace

CLI::Option* addMaxPixels(CLI::App* command, std::uint64_t& value) {
  value = defaultMaxPixels;
  CLI::Option* option = command->add_option(
      "--max-pixels", value,
      "Refuse pictures of more pixels than this, before anything is allocated (0: no limit; default 2^28 = " +
          std::to_string(defaultMaxPixels) + ")");
  // The ceiling is INT64_MAX, although value is unsigned, because checkWholeNumber works in long
  // long.
  option->type_name("N")->check(CLI::Validator(
      [](std::string& text) {
        return checkWholeNumber(text, 0, static_cast<long long>(INT64_MAX), "a whole number, 0 or more");
      },
      "", "pixels"));
  return option;
}

CLI::Option* addPictureFormat(CLI::App* command, std::string& value) {
  CLI::Option* option = command->add_option(
      "--format", value, "Write the picture as bmp or png (default: by the name's extension, BMP for -)");
  option->type_name("bmp|png")->check(oneOfWords({"bmp", "png"}, "format"));
  return option;
}

CLI::Option* addIntOption(CLI::App* command, const std::string& name, int& value, const std::string& what,
                          long long low, long long high, const std::string& rangeText) {
  CLI::Option* option = command->add_option(name, value, what);
  option->type_name("N")->check(
      CLI::Validator([low, high, rangeText](std::string& text) { return checkWholeNumber(text, low, high, rangeText); },
                     "", "number"));
  return option;
}

}  // namespace brenvik
