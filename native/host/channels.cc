#include "native/host/channels.h"

#include <cassert>

#include "native/common/wipe.h"

namespace jb::host {

void ChannelRouter::add(std::string name, ChannelHandler handler) {
  const bool added = channels_.emplace(std::move(name), std::move(handler)).second;
  assert(added && "channel added twice");
  (void)added;
}

void ChannelRouter::dispatch(std::string_view envelope_text, const Reply& reply) const {
  auto envelope = Json::parse(envelope_text, nullptr, /*allow_exceptions=*/false);
  if (envelope.is_discarded()) return reply(tl::unexpected(std::string("Malformed channel message: not JSON")));
  if (!envelope.is_object() || !envelope.contains("channel") || !envelope["channel"].is_string() ||
      !envelope.contains("message")) {
    return reply(tl::unexpected(std::string("Malformed channel message: expected {channel, message}")));
  }
  const auto& name = envelope["channel"].get_ref<const std::string&>();
  const auto it = channels_.find(name);
  if (it == channels_.end()) return reply(tl::unexpected("Unknown channel: " + name));
  it->second(envelope["message"], reply);
  // Messages may carry phrases and passwords; handlers keep copies of what
  // they need beyond this call.
  wipe_json_strings(envelope);
}

std::string ChannelRouter::encode_reply(const ChannelResult& result) {
  Json json;
  if (result) {
    json = {{"ok", true}, {"value", *result}};
  } else {
    json = {{"ok", false}, {"error", result.error()}};
  }
  // Texts that are not UTF-8 are replaced rather than failing the reply.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jb::host
