// velmar-commands-ts: the interface's TypeScript module of the commands.
// Without an argument it prints the module; with a file name it writes the
// module there, only when the file's text differs. The build writes
// ui/src/generated/commands.ts with it.

#include "apps/commands-ts/typescript_module.hpp"
#include "apps/generated-module/write_module.hpp"

int main(int argc, char** argv) {
  return velmar::generated_module::main_of("velmar-commands-ts", argc, argv, velmar::commands_ts::typescript_module());
}
