#include "apps/tool/bash_completion.h"

namespace tool {

namespace {

// The option names of `app` (long and short), space-separated.
std::string option_words(const CLI::App& app) {
    std::string words;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames())
            words += (words.empty() ? "--" : " --") + name;
        for (const std::string& name : option->get_snames())
            words += (words.empty() ? "-" : " -") + name;
    }
    return words;
}

} // namespace

std::string bash_completion(const CLI::App& app, std::string_view tool,
                            const std::vector<std::string>& extra_commands) {
    std::string function = "_" + std::string(tool) + "_complete";
    std::string commands;
    for (const CLI::App* command : app.get_subcommands({}))
        commands += command->get_name() + " ";
    for (const std::string& extra : extra_commands)
        commands += extra + " ";
    std::string text = "# bash completion for " + std::string(tool) + ", made by " +
                       std::string(tool) + " " + std::string(BASH_COMPLETION_OPTION) + "\n";
    text += function + "() {\n";
    text += "    local current=${COMP_WORDS[COMP_CWORD]}\n";
    text += "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n";
    text += "        COMPREPLY=($(compgen -W \"" + commands + option_words(app) +
            "\" -- \"$current\"))\n";
    text += "        return\n    fi\n";
    text += "    case ${COMP_WORDS[1]} in\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        text += "    " + command->get_name() + ") COMPREPLY=($(compgen -W \"" +
                option_words(*command) + "\" -- \"$current\")) ;;\n";
    }
    text += "    esac\n}\n";
    // Files and folders where no option is offered (the values of --trace, --root, ...).
    text += "complete -o default -F " + function + " " + std::string(tool) + "\n";
    return text;
}

} // namespace tool
