#include "command_line.h"

#include "tool_error.h"

#include <brenvik/io/picture_file.h>

#include <cerrno>
#include <cstdlib>

namespace brenvik {

CommandRun& selectedCommand() {
  static CommandRun run;
  return run;
}

CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description, CommandRun run) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_flag("-q,--quiet", quietRun(), quietHelp);
  command->callback([run = std::move(run)] { selectedCommand() = run; });
  return command;
}

CLI::Option* addInput(CLI::App* command, const std::string& name, std::string& value, const std::string& what) {
  return command->add_option(name, value, what + " (- for standard input)")->required()->type_name("FILE");
}

CLI::Validator nonEmptyName() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("an empty name is not an output") : std::string(); },
      "", "name");
}

CLI::Option* addOutput(CLI::App* command, const std::string& name, std::string& value, const std::string& what) {
  return command->add_option(name, value, what + " (- for standard output)")->type_name("FILE")->check(nonEmptyName());
}

namespace {

// A whole number in [low, high], or the message saying what it must be.
std::string checkWholeNumber(const std::string& text, long long low, long long high, const std::string& rangeText) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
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
  option->type_name("bmp|png")->check(CLI::Validator(
      [](std::string& text) {
        return text == "bmp" || text == "png" ? std::string() : "must be bmp or png (got '" + text + "')";
      },
      "", "format"));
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
