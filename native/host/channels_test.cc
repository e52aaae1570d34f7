/*
 * Tests the channel router and the native blob endpoints through the exact JSON texts the page
 * would receive. round_trip dispatches one envelope and encodes whatever the handler replies, so
 * each case compares whole reply texts. The blob test posts a body through serve_native and passes
 * its token through the echo channel. It then checks that each token can be fetched only once.
 */
#include "native/host/channels.h"

#include <gtest/gtest.h>

#include "native/host/blob_store.h"
#include "native/host/echo_channel.h"
#include "native/host/native_endpoints.h"

namespace jb::host {
namespace {

// Dispatches one envelope and returns the reply's JSON text.
std::string round_trip(const ChannelRouter& router, std::string_view envelope) {
  // The placeholder stays when no handler replied, so a missing reply shows up as a mismatch
  // instead of an empty text.
  std::string answer = "<no reply>";
  router.dispatch(envelope, [&](ChannelResult result) { answer = ChannelRouter::encode_reply(result); });
  return answer;
}

TEST(ChannelRouter, DispatchesByExactNameAndAnswersErrorsAsText) {
  BlobStore blobs;
  ChannelRouter router;
  router.add("echo", make_echo_channel(blobs));
  router.add("fails", [](const Json&, Reply reply) { reply(tl::unexpected(std::string("Nope: x"))); });

  // Each case pairs an envelope with its whole reply. "Echo" shows that names are matched case for
  // case. A missing message, a non-string channel and a non-object envelope all share one error
  // text, while text that does not parse gets its own.
  const struct {
    std::string envelope;
    std::string reply;
  } cases[] = {
      {R"({"channel":"echo","message":"héllo"})", R"({"ok":true,"value":"héllo"})"},
      {R"({"channel":"echo","message":{"a":[1,{"b":null}],"c":1.5}})", R"({"ok":true,"value":{"a":[1,{"b":null}],"c":1.5}})"},
      {R"({"channel":"echo","message":{"$bytes":"AAEC"}})", R"({"ok":true,"value":{"$bytes":"AAEC"}})"},
      {R"({"channel":"fails","message":{}})", R"({"ok":false,"error":"Nope: x"})"},
      {R"({"channel":"Echo","message":{}})", R"({"ok":false,"error":"Unknown channel: Echo"})"},
      {R"({"channel":"echo"})", R"({"ok":false,"error":"Malformed channel message: expected {channel, message}"})"},
      {R"({"channel":3,"message":1})", R"({"ok":false,"error":"Malformed channel message: expected {channel, message}"})"},
      {R"([1])", R"({"ok":false,"error":"Malformed channel message: expected {channel, message}"})"},
      {R"({"channel":"echo",)", R"({"ok":false,"error":"Malformed channel message: not JSON"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(router, c.envelope), c.reply) << c.envelope;
}

TEST(NativeEndpoints, BlobsRoundTripThroughTheEchoChannelOnce) {
  BlobStore blobs;
  ChannelRouter router;
  router.add("echo", make_echo_channel(blobs));

  // A body a little over 3 MiB, large enough to exercise a multi-megabyte transfer rather than a
  // small one.
  Bytes payload(3 * 1024 * 1024 + 7);
  // Each byte is derived from its index, so a truncated, shifted or reordered copy would not
  // compare equal.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);

  const auto posted = serve_native("POST", "/_native/blob", payload, blobs);
  ASSERT_EQ(posted.status, 200);
  EXPECT_EQ(posted.content_type, "application/json");
  const std::string token = nlohmann::json::parse(to_string(posted.body))["token"];

  // The echo channel takes the posted blob and answers with a new token for the same bytes. The
  // old token is therefore already gone from the store, as the next checks show.
  const auto reply = nlohmann::json::parse(round_trip(router, R"({"channel":"echo","message":{"blob":")" + token + "\"}}"));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  const std::string echoed = reply["value"]["blob"];
  EXPECT_NE(echoed, token);
  EXPECT_EQ(serve_native("GET", "/_native/blob/" + token, {}, blobs).status, 404);  // taken by the echo

  const auto fetched = serve_native("GET", "/_native/blob/" + echoed, {}, blobs);
  ASSERT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, payload);
  EXPECT_EQ(serve_native("GET", "/_native/blob/" + echoed, {}, blobs).status, 404);  // only once
  // A token that names no stored blob is answered as a channel error, not passed through.
  EXPECT_EQ(round_trip(router, R"({"channel":"echo","message":{"blob":"nothing"}})"),
            R"({"ok":false,"error":"Unknown blob"})");
}

// A bare /_native/blob accepts only POST and a token path only GET, giving 405 otherwise. An empty
// token or any other path gives 404.
TEST(NativeEndpoints, RefusesOtherMethodsAndPaths) {
  BlobStore blobs;
  EXPECT_EQ(serve_native("GET", "/_native/blob", {}, blobs).status, 405);
  EXPECT_EQ(serve_native("POST", "/_native/blob/abc", {}, blobs).status, 405);
  EXPECT_EQ(serve_native("GET", "/_native/blob/", {}, blobs).status, 404);
  EXPECT_EQ(serve_native("GET", "/_native/other", {}, blobs).status, 404);
}

}  // namespace
}  // namespace jb::host
