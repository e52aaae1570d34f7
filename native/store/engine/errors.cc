#include "native/store/engine/errors.h"

#include <type_traits>

namespace jb::store {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The "error" part of a TransferableError: what a structured copy of the
// thrown value would hold.
nlohmann::json thrown_value(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    nlohmann::json record = {{"message", error.what()}};
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
        nested != nullptr && nested->nested_ptr() != nullptr) {
      record["cause"] = thrown_value(nested->nested_ptr());
    }
    return record;
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "[Unserializable Object]";
  }
}

}  // namespace

std::string_view error_type(const StoreError& error) {
  return std::visit(Overloaded{
                        [](const TimestampTimeOutOfRangeError&) { return "TimestampTimeOutOfRangeError"; },
                        [](const TimestampDriftError&) { return "TimestampDriftError"; },
                        [](const TimestampCounterOverflowError&) { return "TimestampCounterOverflowError"; },
                        [](const ValidDbChangeValuesError&) { return "ValidDbChangeValues"; },
                        [](const InvariantError&) { return "TransferableError"; },
                    },
                    error);
}

nlohmann::json error_to_json(const StoreError& error) {
  nlohmann::json record = {{"type", error_type(error)}};
  std::visit(Overloaded{
                 [](const TimestampTimeOutOfRangeError&) {},
                 [&](const TimestampDriftError& drift) {
                   record["now"] = drift.now;
                   record["next"] = drift.next;
                 },
                 [](const TimestampCounterOverflowError&) {},
                 [&](const ValidDbChangeValuesError& values) { record["columns"] = values.columns; },
                 [&](const InvariantError& invariant) { record["error"] = {{"message", invariant.message}}; },
             },
             error);
  return record;
}

nlohmann::json transferable_error(std::exception_ptr exception) {
  return {{"type", "TransferableError"}, {"error", thrown_value(exception)}};
}

}  // namespace jb::store
