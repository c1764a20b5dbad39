#pragma once
// Desktop entries as GIO reads them: GDesktopAppInfo, the class the launcher
// starts an entry with (and the desktops' own launchers use).

#include "native/platform/desktop_entry_reader.hpp"

namespace velmar::platform {

// The one reader, for the life of the process.
const DesktopEntryReader& gio_desktop_entry_reader();

}  // namespace velmar::platform
