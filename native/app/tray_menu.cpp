#include "native/app/tray_menu.hpp"

#include <string_view>

#include "native/app/app_identity.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

namespace {

constexpr std::string_view kShowLabel = i18n::N_("显示主窗口");
constexpr std::string_view kQuitLabel = i18n::N_("退出");

}  // namespace

TrayModel tray_menu_model() {
  TrayModel model;
  model.id = "main";
  model.icon_name = kAppId;
  model.title = i18n::tr(kTitle);
  model.items = {MenuItem::action(kTrayShowItem, i18n::tr(kShowLabel)),
                 MenuItem::action(kTrayQuitItem, i18n::tr(kQuitLabel))};
  model.secondary_item = kTrayShowItem;
  return model;
}

}  // namespace velmar::app
