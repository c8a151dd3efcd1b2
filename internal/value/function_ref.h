#pragma once
// FunctionRef refers to a callable without owning or copying it: the callback type for
// functions that call back only while they run. Unlike std::function it never allocates,
// which matters for callbacks made once per member of a large document.
//
//   Status ForEachMember(FunctionRef<Status(std::string_view, const Node&)> visit) const;
//   node.ForEachMember([&](std::string_view key, const Node& member) { ... });
//
// The callable must outlive the FunctionRef; a lambda passed straight as the argument
// lives until the call returns.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvanta {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
      FunctionRef(F&& f)
  noexcept  // NOLINT: converts implicitly, as std::function does
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* callable, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(callable), std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

 private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace orvanta
