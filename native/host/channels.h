#pragma once
// Named channels between the page and native code.
//
// The page posts the JSON text {"channel": <name>, "message": <any>} and gets
// back the JSON text {"ok": true, "value": <any>} or
// {"ok": false, "error": <text>}. Handlers run on the main thread and answer
// through their Reply exactly once, from the main thread, at once or later.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace jb::host {

// Objects keep their keys in insertion order, so records reach the page in
// their declared key order.
using Json = nlohmann::ordered_json;
using ChannelResult = tl::expected<Json, std::string>;
using Reply = std::function<void(ChannelResult)>;
using ChannelHandler = std::function<void(const Json& message, Reply reply)>;

class ChannelRouter {
 public:
  // REQUIRES: no channel of this name has been added.
  void add(std::string name, ChannelHandler handler);

  // Decodes the envelope and hands the message to its channel. An envelope
  // that is not {"channel": text, "message": any} is answered with
  // "Malformed channel message: ..."; an unknown name with
  // "Unknown channel: <name>". The parsed message's strings are wiped once
  // the handler returns.
  void dispatch(std::string_view envelope_text, const Reply& reply) const;

  // The JSON text of a reply.
  static std::string encode_reply(const ChannelResult& result);

 private:
  std::map<std::string, ChannelHandler, std::less<>> channels_;
};

}  // namespace jb::host
