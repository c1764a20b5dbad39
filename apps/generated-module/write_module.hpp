#pragma once
// The main of a program that prints one of the interface's generated
// modules (ui/src/generated/): without an argument it prints the module; with
// a file name it writes the module there, only when the file's text differs
// (through a temporary file beside it), so the interface's tools see no
// needless change.

#include <string>
#include <string_view>

namespace velmar::generated_module {

// Runs the program `program` (its name, for messages) with the command line
// `argc`/`argv` on the module text `text`; returns the exit code.
int main_of(std::string_view program, int argc, char** argv, const std::string& text);

}  // namespace velmar::generated_module
