/*
 * Builds the echo channel handler. A message that is not an object or has no "blob" comes back
 * unchanged. Otherwise the blob under the given token is taken, stored again, and returned under
 * its new token.
 */
#include "native/host/echo_channel.h"

namespace jb::host {

ChannelHandler make_echo_channel(BlobStore& blobs) {
  return [&blobs](const Json& message, Reply reply) {
    if (!message.is_object() || !message.contains("blob")) return reply(message);
    if (!message["blob"].is_string()) return reply(tl::unexpected(std::string("\"blob\" must be a token")));
    auto bytes = blobs.take(message["blob"].get_ref<const std::string&>());
    if (!bytes) return reply(tl::unexpected(std::string("Unknown blob")));
    Json answer = message;
    answer["blob"] = blobs.put(std::move(*bytes));
    reply(answer);
  };
}

}  // namespace jb::host
