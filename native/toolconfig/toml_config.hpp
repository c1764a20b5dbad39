#pragma once
// Reading the tools' TOML configuration files into the format-preserving
// editor, and the header clean-up shared by the TOML writers.

#include <string>

#include "native/platform/file_system.hpp"
#include "native/support/result.hpp"
#include "native/toml/toml.hpp"

namespace velmar::toolconfig {

// The TOML document in `path`: an empty document when the file's metadata
// cannot be read (it does not exist); a failure when it is no regular file or
// too large (see read_existing_config), cannot be read, is not UTF-8 or is
// not valid TOML (the parser's "line L, column C: ..." text after the prefix,
// without any of the document's text).
Result<toml::Document> load_toml_document(platform::FileSystem& fs, const std::string& path);

// Removes every auth-like header from a header table (standard or inline);
// other keys stay.
Status strip_auth_headers(toml::Table headers);

}  // namespace velmar::toolconfig
