// Options shared by the subcommands that start the card.
#ifndef QUENDA_TOOL_RATE_OPTIONS_H
#define QUENDA_TOOL_RATE_OPTIONS_H

namespace CLI {
class App;
}

namespace quenda_tool {

// --channels and --rate, both required, in the ranges the library accepts.
void add_rate_options(CLI::App& command, int& channels, int& rate);

}  // namespace quenda_tool

#endif
