/*
 * Page calls from a foreign origin or with an unreadable message are refused here; the rest go to
 * the dispatcher, whose answer is posted back as text. Events take a separate path, a queue
 * steered by three flags tested in order: closed_ drops an event, ready_ runs it at once, and
 * absent_ makes it replace the waiting one of its name.
 */
#include "native/app/page_bridge.hpp"

#include <algorithm>
#include <memory>

#include "native/app/web_policy.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

void PageBridge::call(std::optional<std::string_view> page_url, std::optional<std::string_view> message,
                      ReplyText reply) {
  if (!page_url || !is_app_origin(*page_url)) {
    reply(reply_text(fail(i18n::tr("只接受应用自身页面的调用"))));
    return;
  }
  if (!message) {
    reply(reply_text(fail(i18n::tr("桥接消息必须是 JSON 文本"))));
    return;
  }
  auto parsed = parse_bridge_message(*message);
  if (!parsed) {
    reply(reply_text(fail(parsed.error())));
    return;
  }
  // The reply is shared because it must outlive this call, held first by the dispatcher's callback
  // and then by the posted job.
  auto shared = std::make_shared<ReplyText>(std::move(reply));
  dispatcher_.call(parsed->command, std::move(parsed->args), [post = post_, shared](const commands::Answer& answer) {
    auto text = std::make_shared<std::string>(reply_text(answer));
    post([shared, text] { (*shared)(*text); });
  });
}

void PageEvents::deliver(const std::string& name, const OrderedJson& payload) {
  if (closed_) return;
  if (ready_) {
    run_(event_script(name, payload));
    return;
  }
  // Erasing first moves the name to the back: a, b and a new a leave b, a.
  if (absent_) forget(name);
  waiting_.emplace_back(name, payload);
  if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
}

void PageEvents::page_ready() {
  // Without a page, only a load that has started brings one.
  if (closed_ || absent_) return;
  // Set before the loop, or deliver would queue the events again.
  ready_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [name, payload] : waiting) deliver(name, payload);
}

void PageEvents::page_released() {
  if (closed_) return;
  ready_ = false;
  absent_ = true;
  // The last of each name, in the order they came.
  std::deque<std::pair<std::string, OrderedJson>> kept;
  // Going from newest to oldest, a1, b1, a2 keeps b1, a2.
  for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
    const bool later_kept =
        std::any_of(kept.begin(), kept.end(), [&](const auto& event) { return event.first == it->first; });
    if (!later_kept) kept.push_front(std::move(*it));
  }
  waiting_ = std::move(kept);
}

void PageEvents::forget(const std::string& name) {
  std::erase_if(waiting_, [&](const auto& event) { return event.first == name; });
}

void PageEvents::close() {
  closed_ = true;
  waiting_.clear();
}

}  // namespace velmar::app
