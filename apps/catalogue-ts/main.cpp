// velmar-catalogue-ts: the interface's TypeScript module of the tool
// catalogue. Without an argument it prints the module; with a file name it
// writes the module there, only when the file's text differs. The build
// writes ui/src/generated/catalogue.ts with it.

#include "apps/catalogue-ts/typescript_module.hpp"
#include "apps/generated-module/write_module.hpp"

int main(int argc, char** argv) {
  return velmar::generated_module::main_of("velmar-catalogue-ts", argc, argv,
                                           velmar::catalogue_ts::typescript_module());
}
