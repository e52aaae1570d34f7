#pragma once
// Range-based set reconciliation over a TimestampIndex, the same on both
// sides of the protocol: the device answers a relay's Response with a
// Request, the relay answers a device's Request with a Response.
//
// Each side describes ranges of its timestamp set to the other: Skip
// (nothing to do), Fingerprint (the XOR fingerprint of its timestamps in
// the range) or Timestamps (the complete list). Matching fingerprints end a
// range; differing ones are split (16 fingerprint buckets, or a list below
// 32 timestamps); listed ranges are answered with the changes the other
// side lacks. When a reply runs out of room, one final fingerprint range
// covers everything not yet handled, so each exchange makes progress and a
// large difference is settled over several exchanges.
//
// All functions run on the thread that owns the index.

#include <functional>

#include <tl/expected.hpp>

#include "native/store/engine/timestamp_index.h"
#include "native/store/sync/message_builder.h"
#include "native/store/sync/sync_errors.h"

namespace jb::sync {

// Splits below this many timestamps list them instead of fingerprinting.
inline constexpr std::size_t kListBelow = 32;
inline constexpr std::size_t kBuckets = 16;

// The encrypted change stored under a timestamp of the local set: the device
// reads the change back and encrypts it, the relay has the bytes stored. A
// timestamp that cannot be read back fails the reconciliation.
using MessageSource = std::function<tl::expected<Bytes, SyncError>(const store::TimestampBytes&)>;

// Adds the ranges that describe positions b to e - 1 of `owner`'s set with
// upper bound `upper`: one Timestamps range below 32 timestamps, otherwise
// 16 Fingerprint ranges of near-equal size (the first (e - b) mod 16 get one
// more). REQUIRES: the builder can take them (can_split_range).
tl::expected<void, SyncError> split_range(store::TimestampIndex& index, const store::IdBytes& owner, std::size_t b,
                                          std::size_t e, const store::UpperBound& upper, MessageBuilder& builder);

// Adds to `builder` the ranges covering the owner's whole set (positions 0
// to size with an infinite bound): the ranges of an initial request.
tl::expected<void, SyncError> add_initial_ranges(store::TimestampIndex& index, const store::IdBytes& owner,
                                                 MessageBuilder& builder);

// Reconciles the `received` ranges against the owner's set, adding messages
// and ranges to `builder` (the reply). The reply is worth sending only when
// it got messages or ranges. Fails on any index or source failure; the
// builder's content is then meaningless.
tl::expected<void, SyncError> reconcile(store::TimestampIndex& index, const store::IdBytes& owner,
                                        const std::vector<Range>& received, const MessageSource& source,
                                        MessageBuilder& builder);

// Index errors as the sync component reports them.
SyncError index_error(const store::StoreError& error);

}  // namespace jb::sync
