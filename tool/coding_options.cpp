/*
 * Turns coding options on a command line into the settings a coder takes, in two stages. While
 * CLI11 parses, validators refuse bad text and callbacks fill the caller's CodingOptions, setting
 * `given` once a coding option appears. After parsing, codingSettings resolves the transform and
 * joins it with step and filter. Encode and decode consult `given` when choosing between the
 * engine's own coding and the memory coder.
 */
#include "coding_options.h"

#include "command_line.h"
#include "rd_command.h"
#include "tool_error.h"

#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>

#include <cmath>
#include <cstdlib>

namespace brenvik {

namespace {}  // namespace

CLI::Validator oneTransformCheck(const std::string& option) {
  return CLI::Validator(
      [](std::string& text) {
        std::vector<std::string> one;
        const std::string error = checkTransforms(text, one);
        // An error from checkTransforms goes out unchanged; a text that passes but yields no
        // transform, or two, gets the message here.
        return one.size() == 1 || !error.empty() ? error : std::string("one transform only");
      },
      "", option);
}

CLI::Validator zstdLevelCheck() {
  return CLI::Validator(
      [](std::string& text) {
        char* end = nullptr;
        const long level = std::strtol(text.c_str(), &end, 10);
        // The empty text needs its own test: strtol stops at its terminator and returns 0, as for
        // "0". For "19x", `end` stops at the x.
        if (text.empty() || *end != '\0' || level < zstdMinimumLevel() || level > zstdMaximumLevel())
          return "must be a zstd level from " + std::to_string(zstdMinimumLevel()) + " to " +
                 std::to_string(zstdMaximumLevel()) + " (got '" + text + "')";
        return std::string();
      },
      "", "level");
}

CLI::Option* addZstdFlag(CLI::App* command, CodingOptions& options, const std::string& help) {
  // The value is taken as text: a flag bound to a number would read
  // "--zstd=0" as "no" (-1) and add up repeated flags.
  CodingOptions* o = &options;
  return command->add_flag("--zstd{19}", options.zstdText, help)
      ->type_name("LEVEL")
      ->check(zstdLevelCheck())
      ->each([o](const std::string& text) {
        o->given = o->zstd = true;
        // CLI11 runs validators in the order they were added and stops at the first error, so stoi
        // sees only a number zstdLevelCheck has passed.
        o->zstdLevel = std::stoi(text);
      });
}

// With "zstd", zstdLevel keeps its initial 19, so that value and the {19} of addZstdFlag must stay
// equal.
CLI::Option* addEntropyOption(CLI::App* command, CodingOptions& options, CLI::Option* zstd, const std::string& help) {
  CodingOptions* o = &options;
  return command
      ->add_option_function<std::string>(
          "--entropy",
          [o](const std::string& stage) {
            o->given = true;
            (stage == "ac" ? o->ac : o->zstd) = true;
          },
          help)
      ->type_name("STAGE")
      ->check(oneOfWords({"ac", "zstd"}, "stage"))
      ->excludes(zstd);
}

void addCodingOptions(CLI::App* command, CodingOptions& options, bool withStage) {
  // The callbacks run after this function has returned, so `options` must outlive parsing; encode
  // and decode share its ownership with the command's callback.
  CodingOptions* o = &options;
  readsFiles(command, &options.transform);  // a matrix file
  command
      ->add_option("--transform", options.transform,
                   "Block transform: a name (rdct, walsh, haar, chebyshev, cospacket, binomial, identity) or a matrix "
                   "file (default rdct)")
      ->type_name("NAME")
      ->check(oneTransformCheck("transform"))
      ->each([o](const std::string&) { o->given = true; });
  command->add_option("--step", options.step, "Quantizer step, finite and positive (default 1)")
      ->type_name("S")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The parsed steps only serve the check; CLI11 converts the text into options.step
            // itself.
            std::vector<float> steps;
            const std::string error = parseSteps(text, steps);
            return steps.size() == 1 || !error.empty() ? error : std::string("one step only");
          },
          "", "step"))
      ->each([o](const std::string&) { o->given = true; });
  command->add_option("--filter", options.filter, "The decoder's edge filter: edges, inner or none (default edges)")
      ->type_name("F")
      ->check(oneOfWords({edgeFilterName(EdgeFilter::blockEdges), edgeFilterName(EdgeFilter::innerBlockEdges),
                          edgeFilterName(EdgeFilter::none)},
                         "filter"))
      ->each([o](const std::string&) { o->given = true; });
  // Encode looks up the three options below by name, so it must pass true.
  if (!withStage) return;
  CLI::Option* zstd = addZstdFlag(
      command, options, "Compress the code stream with zstd in the container (--zstd=LEVEL, default level 19)");
  addEntropyOption(command, options, zstd,
                   "The container's entropy stage: ac (the coefficients coded with adaptive arithmetic coding) or "
                   "zstd (as --zstd)");
  command->add_flag("--checksum", options.checksum, "Write the container's version 2 (settings and CRC-32C)")
      ->each([o](const std::string&) { o->given = true; });
}

CodingSettings codingSettings(const CodingOptions& options) {
  TransformPair pair;
  // Names come first: a matrix file called "haar" is reached only by a path such as "./haar".
  if (!namedTransform(options.transform, pair)) {
    const TransformFileFailure failure = readTransformFile(options.transform, pair);
    if (failure.error != TransformFileError::none) failFile(options.transform, transformFileErrorMessage(failure));
  }
  CodingSettings settings;
  settings.forward = pair.forward;
  settings.inverse = pair.inverse;
  settings.step = options.step;
  edgeFilterNamed(options.filter, settings.filter);  // checked as an option
  return settings;
}

}  // namespace brenvik
