// ScopeExit: runs an action on every way out of a scope, normal or by an error.
#pragma once

#include <type_traits>
#include <utility>

namespace wexo {

/// Runs action when the scope ends. The action must not raise: it is meant for releases that
/// cannot fail; whatever can fail is run as explicit code so that its error is not lost.
template <typename Action>
class ScopeExit {
  static_assert(std::is_nothrow_invocable_v<Action&>, "a clean-up action must not raise");

 public:
  explicit ScopeExit(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
      : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace wexo
