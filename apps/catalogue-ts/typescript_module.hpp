#pragma once
// The interface's share of the tool catalogue as a TypeScript module: one
// record per catalogue row, in catalogue order, with what the interface needs
// of it (kind, configuration file and model, resume, icon).

#include <string>

#include "native/support/json.hpp"

namespace velmar::catalogue_ts {

// The records the module exports, in catalogue order.
OrderedJson interface_records();

// The whole module text: the records and the types that describe them.
std::string typescript_module();

}  // namespace velmar::catalogue_ts
