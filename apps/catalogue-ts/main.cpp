// velmar-catalogue-ts: prints the interface's TypeScript module of the tool
// catalogue (ui/src/generated/catalogue.ts; scripts/build writes it there).

#include <cstdio>
#include <string>

#include "apps/catalogue-ts/typescript_module.hpp"

int main() {
  const std::string text = velmar::catalogue_ts::typescript_module();
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    (void)std::fputs("velmar-catalogue-ts: could not write the module\n", stderr);
    return 1;
  }
  return 0;
}
