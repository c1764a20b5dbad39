#pragma once
// Disconnecting a tool from the gateway: what this app's writes put into the
// tool's file is taken out again, and nothing else.

#include <string_view>

#include "native/support/result.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/context.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::toolconfig {

// Under `lock`, by the record of what this app wrote into the tool's file:
// each member that still holds what we wrote gets back the value it had
// before our first write (from the backup that holds it) or, when it had
// none, is taken out; a member we took out comes back into the table it was
// taken out of (may_put_back); tables our writes made go when they are left
// empty, and headers they added when no key is left under them. A member
// changed since is left as it is and named in the result's details. The file
// is backed up first, like every write, and removed when nothing is left in
// it. The disconnect is then the tool's last write (undo_config_write undoes
// it). Fails with "没有本应用写入的 VELMAR 配置可断开", changing nothing, when
// no member still holds what we wrote.
Result<tools::ToolActionResult> disconnect_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                                std::string_view tool_id);

}  // namespace velmar::toolconfig
