#pragma once
// The "echo" channel, registered only in automation mode: it answers every
// message with itself. When the message holds "blob" (a blob token), the blob
// is taken and stored again under a new token, which the answer carries in
// its place, so a round trip through /_native/ can be checked.

#include "native/host/blob_store.h"
#include "native/host/channels.h"

namespace jb::host {

ChannelHandler make_echo_channel(BlobStore& blobs);

}  // namespace jb::host
