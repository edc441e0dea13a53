#pragma once
// The backoff scheduler: keeps rules that match too often from flooding the
// graph (commutativity and associativity grow it fastest).
//
// Policy, per rule name:
// - A rule may match at most `threshold = match_limit << times_banned`
//   substitutions in one iteration. Its search stops at threshold + 1.
// - A rule that goes over its threshold is banned: its matches of that
//   iteration are dropped, `times_banned` grows by one, and it is not
//   searched again until iteration `i + (ban_length << times_banned)`.
//   Each ban thus doubles both the next allowance and the next ban.
// - An iteration that changes nothing while some rule was skipped or had its
//   matches dropped is not saturation: every ban is lifted and the run goes
//   on (`lift_bans`, called by the runner).
// The state lives here, in the runner, keyed by the rule's name; rules stay
// immutable and shareable.
#include <cstddef>
#include <map>
#include <string>

namespace tw::egraph {

class BackoffScheduler {
 public:
  BackoffScheduler() = default;
  BackoffScheduler(std::size_t match_limit, std::size_t ban_length) : match_limit_(match_limit), ban_length_(ban_length) {}

  std::size_t match_limit() const noexcept { return match_limit_; }
  std::size_t ban_length() const noexcept { return ban_length_; }

  bool can_search(std::size_t iteration, const std::string& rule) const {
    auto it = stats_.find(rule);
    return it == stats_.end() || iteration >= it->second.banned_until;
  }
  // The most substitutions the rule may match in this iteration.
  std::size_t threshold(const std::string& rule) const {
    auto it = stats_.find(rule);
    std::size_t times = it == stats_.end() ? 0 : it->second.times_banned;
    return times >= 32 ? static_cast<std::size_t>(-1) / 2 : match_limit_ << times;
  }
  // Records a search that found `count` substitutions; false when the rule
  // is banned for it and its matches must be dropped.
  bool admit(std::size_t iteration, const std::string& rule, std::size_t count) {
    if (count <= threshold(rule)) return true;
    Stats& s = stats_[rule];
    ++s.times_banned;
    std::size_t length = s.times_banned >= 32 ? static_cast<std::size_t>(-1) / 2 : ban_length_ << s.times_banned;
    s.banned_until = iteration + length;
    return false;
  }
  // Lets every rule be searched again from `iteration` on; the ban counts
  // stay, so allowances keep their growth.
  void lift_bans(std::size_t iteration) {
    for (auto& [name, s] : stats_)
      if (s.banned_until > iteration) s.banned_until = iteration;
  }
  std::size_t times_banned(const std::string& rule) const {
    auto it = stats_.find(rule);
    return it == stats_.end() ? 0 : it->second.times_banned;
  }

 private:
  struct Stats {
    std::size_t times_banned = 0;
    std::size_t banned_until = 0;
  };
  std::size_t match_limit_ = 1000;
  std::size_t ban_length_ = 5;
  std::map<std::string, Stats, std::less<>> stats_;
};

}  // namespace tw::egraph
