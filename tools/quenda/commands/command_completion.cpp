// SPDX-License-Identifier: MIT
// quenda completion bash: a bash completion script made from the tool's own commands and
// options, so that it always offers what this build of the tool takes.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/option_checks.h"

namespace quenda_tool {
namespace {

std::string spaced(std::span<const char* const> words) {
  std::string text;
  for (const char* word : words) text += (text.empty() ? "" : " ") + std::string(word);
  return text;
}

// The values an option takes, where they are a short list; options that name files.
const std::map<std::string, std::string> kOptionWords{
    {"--format", spaced(kFormatWords)},
    {"--width", spaced(kWidthWords)},
    {"--gain", spaced(kGainWords)},
    {"--level", "0 1"},
    {"--plot-size", "1200x600 1920x1080 800x400"}};
const char* const kFileOptions[] = {"--output", "--plot"};

struct Command {
  std::string path;  // "" for the tool itself, "/port/in" for quenda port in
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> value_words;  // option name, its values
  std::vector<std::string> file_options;
};

void collect(const CLI::App& app, const std::string& path, std::vector<Command>& commands) {
  Command command{path, {}, {}, {}};
  for (const CLI::App* sub : app.get_subcommands({})) command.words.push_back(sub->get_name());
  for (const CLI::Option* option : app.get_options()) {
    std::vector<std::string> names;
    for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    if (names.empty()) continue;  // a positional argument
    command.words.push_back(names.front());
    auto words = kOptionWords.find(names.front());
    for (const std::string& name : names) {
      if (words != kOptionWords.end()) command.value_words.emplace_back(name, words->second);
      for (const char* file : kFileOptions) {
        if (names.front() == file) command.file_options.push_back(name);
      }
    }
  }
  commands.push_back(command);
  for (const CLI::App* sub : app.get_subcommands({})) {
    collect(*sub, path + "/" + sub->get_name(), commands);
  }
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
  return text;
}

std::string bash_script(const CLI::App& app) {
  std::vector<Command> commands;
  collect(app, "", commands);
  std::vector<std::string> paths;
  for (const Command& c : commands) {
    if (!c.path.empty()) paths.push_back("\"" + c.path + "\"");
  }
  std::string s =
      "# bash completion for quenda, made by \"quenda completion bash\"\n"
      "_quenda() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local path=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"$path/${COMP_WORDS[i]}\" in\n"
      "      " +
      join(paths, "|") +
      ") path=\"$path/${COMP_WORDS[i]}\" ;;\n"
      "    esac\n"
      "  done\n"
      "  case \"$path $prev\" in\n";
  for (const Command& c : commands) {
    for (const std::string& option : c.file_options) {
      s += "    \"" + c.path + " " + option +
           "\") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    }
    for (const auto& [option, words] : c.value_words) {
      s += "    \"" + c.path + " " + option + "\") COMPREPLY=($(compgen -W \"" + words +
           "\" -- \"$cur\")); return ;;\n";
    }
  }
  s += "  esac\n  local words=\"\"\n  case \"$path\" in\n";
  for (const Command& c : commands) {
    s += "    \"" + c.path + "\") words=\"" + join(c.words, " ") + "\" ;;\n";
  }
  s += "  esac\n"
       "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
       "}\n"
       "complete -F _quenda quenda\n";
  return s;
}

}  // namespace

void add_completion_command(CLI::App& app, CommandRunner& runner) {
  auto shell = std::make_shared<std::string>();
  CLI::App* completion = app.add_subcommand("completion",
                                            "Print a completion script: quenda completion bash > "
                                            "~/.local/share/bash-completion/completions/quenda");
  completion->add_option("shell", *shell, "The shell: bash")->required()->check(one_of({"bash"}));
  const CLI::App* root = &app;
  // The callback keeps shell alive: CLI11 writes the argument into it while parsing.
  completion->callback([&runner, root, shell] {
    runner = [root] {
      std::fputs(bash_script(*root).c_str(), stdout);
      return kExitOk;
    };
  });
}

}  // namespace quenda_tool
