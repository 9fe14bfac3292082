// Reading binding texts element by element, and the binding set: storing, replacing and
// removing bindings and key sequences, looking key presses up, cloning.
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/binding.h"
#include "unicode/utf8.h"

namespace nuvix::input {

namespace {
using Error = Binding::Error;
using Trigger = Binding::Trigger;
using Action = Binding::Action;
}  // namespace

// ---- Parser --------------------------------------------------------------------------

Result<Binding::Parser, Error> Binding::Parser::init(std::string_view text) {
  Parser p;
  bool seen_all = false, seen_global = false, seen_unconsumed = false, seen_performable = false;
  for (;;) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view prefix = text.substr(0, colon);
    bool* seen = nullptr;
    if (prefix == "all") {
      seen = &seen_all;
      p.flags_.all = true;
    } else if (prefix == "global") {
      seen = &seen_global;
      p.flags_.global = true;
    } else if (prefix == "unconsumed") {
      seen = &seen_unconsumed;
      p.flags_.consumed = false;
    } else if (prefix == "performable") {
      seen = &seen_performable;
      p.flags_.performable = true;
    } else {
      break;
    }
    if (*seen) return Err(Error::InvalidFormat);
    *seen = true;
    text.remove_prefix(colon + 1);
  }
  if (text.empty()) return Err(Error::InvalidFormat);

  // The separator is the first "=" that ends the text or is followed by neither "="
  // nor "+"; such an "=" is the "=" key of the trigger.
  size_t sep = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    if (i + 1 == text.size() || (text[i + 1] != '=' && text[i + 1] != '+')) {
      sep = i;
      break;
    }
  }
  if (sep == std::string_view::npos) return Err(Error::InvalidFormat);
  auto action = Action::parse(text.substr(sep + 1));
  if (!action) return Err(action.error());
  p.action_ = *action;
  p.trigger_ = text.substr(0, sep);

  // Validate the whole trigger before anything is stored.
  for (;;) {
    auto e = p.next();
    if (!e) return Err(e.error());
    if (!e->has_value()) break;
  }
  p.reset();
  return p;
}

Result<std::optional<Binding::Parser::Element>, Error> Binding::Parser::next() {
  if (index_ > trigger_.size()) return std::optional<Element>{};
  const size_t gt = trigger_.find('>', index_);
  const bool last = gt == std::string_view::npos;
  const std::string_view element =
      trigger_.substr(index_, last ? std::string_view::npos : gt - index_);
  index_ = last ? trigger_.size() + 1 : gt + 1;
  auto t = Trigger::parse(element);
  if (!t) return Err(t.error());
  Element e;
  e.trigger = *t;
  if (last) {
    e.leaf = true;
    e.action = action_;
    e.flags = flags_;
  } else if (flags_.all || flags_.global) {
    return Err(Error::InvalidFormat);  // sequences cannot be global or all
  }
  return std::optional<Element>{e};
}

// ---- Set -----------------------------------------------------------------------------

Binding::Set::Set(std::pmr::memory_resource* mr) : mr_(mr), bindings_(mr), reverse_(mr) {
  bindings_.max_load_factor(0.8f);
  reverse_.max_load_factor(0.8f);
}

Binding::Set::~Set() {
  freeAll();
}

Binding::Set::Set(Set&& other) noexcept
    : mr_(other.mr_),
      bindings_(std::move(other.bindings_), other.mr_),
      reverse_(std::move(other.reverse_), other.mr_) {
  other.bindings_.clear();
  other.reverse_.clear();
}

Binding::Set& Binding::Set::operator=(Set&& other) noexcept {
  if (this == &other) return *this;
  freeAll();
  bindings_.clear();
  reverse_.clear();
  if (mr_ == other.mr_) {
    bindings_ = std::move(other.bindings_);
    reverse_ = std::move(other.reverse_);
  } else {
    // Entries are trivially copyable apart from the owned leader pointers, which move.
    for (auto& [t, v] : other.bindings_)
      bindings_.emplace(t, v);
    for (auto& [a, t] : other.reverse_)
      reverse_.emplace(a, t);
    mr_ = other.mr_;
  }
  other.bindings_.clear();
  other.reverse_.clear();
  return *this;
}

// Nested sets are as deep as the longest sequence a user wrote, so the tree is freed
// through a list threaded through the sets themselves: no recursion, no allocation.
void Binding::Set::freeLeader(Set* set) {
  set->next_free_ = nullptr;
  Set* pending = set;
  while (pending != nullptr) {
    Set* s = pending;
    pending = s->next_free_;
    for (auto& [t, v] : s->bindings_) {
      if (v.leader == nullptr) continue;
      v.leader->next_free_ = pending;
      pending = std::exchange(v.leader, nullptr);
    }
    std::pmr::memory_resource* mr = s->mr_;
    std::destroy_at(s);
    mr->deallocate(s, sizeof(Set), alignof(Set));
  }
}

void Binding::Set::freeAll() {
  for (auto& [t, v] : bindings_)
    if (v.leader) freeLeader(std::exchange(v.leader, nullptr));
}

void Binding::Set::clear() {
  freeAll();
  bindings_.clear();
  reverse_.clear();
}

const Binding::Set::Value* Binding::Set::get(const Trigger& trigger) const {
  auto it = bindings_.find(trigger);
  return it == bindings_.end() ? nullptr : &it->second;
}

std::optional<Binding::Set::Match> Binding::Set::getEvent(key::Key physical, std::string_view text,
                                                          uint32_t unshifted_codepoint,
                                                          Mods event_mods) const {
  const Mods m = event_mods & mods::binding_mask;
  auto lookup = [this](Trigger t) -> std::optional<Match> {
    if (const Value* v = get(t)) return Match{t, v};
    return std::nullopt;
  };
  if (auto hit = lookup(Trigger::physical(physical, m))) return hit;
  // The text's code point when it is exactly one.
  if (const auto d = unicode::decodeUtf8(text); d && d->len == text.size())
    if (auto hit = lookup(Trigger::unicode(d->cp, m))) return hit;
  if (unshifted_codepoint != 0)
    if (auto hit = lookup(Trigger::unicode(unshifted_codepoint, m))) return hit;
  if (auto hit = lookup(Trigger::catchAll(m))) return hit;
  if (m != 0) return lookup(Trigger::catchAll(0));
  return std::nullopt;
}

std::optional<Trigger> Binding::Set::getTrigger(const Action& action) const {
  auto it = reverse_.find(action);
  if (it == reverse_.end()) return std::nullopt;
  return it->second;
}

Result<void, Error> Binding::Set::putFlags(const Trigger& trigger, const Action& action,
                                           Flags flags) {
  try {
    auto [it, inserted] = bindings_.try_emplace(trigger);
    Value& v = it->second;
    if (!inserted) {
      if (v.leader) {
        freeLeader(v.leader);
        v.leader = nullptr;
      } else if (!flags.performable) {
        std::erase_if(reverse_, [&](const auto& e) { return e.second == trigger; });
      }
    }
    v.leaf = Leaf{action, flags};
    if (!flags.performable) {
      try {
        reverse_.insert_or_assign(action, trigger);
      } catch (const std::bad_alloc&) {
        bindings_.erase(it);
        return Err(Error::OutOfMemory);
      }
    }
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  return ok();
}

void Binding::Set::remove(const Trigger& trigger) {
  auto it = bindings_.find(trigger);
  if (it == bindings_.end()) return;
  if (it->second.leader) {
    freeLeader(it->second.leader);
    bindings_.erase(it);
    return;
  }
  const Action action = it->second.leaf.action;
  bindings_.erase(it);
  // Repair the reverse entry: another leaf bound to an equal action takes its place.
  for (const auto& [t, v] : bindings_) {
    if (!v.leader && v.leaf.action == action) {
      reverse_.insert_or_assign(action, t);  // replaces an existing key: no allocation
      return;
    }
  }
  reverse_.erase(action);
}

Binding::Set* Binding::Set::newLeader() {
  try {
    void* mem = mr_->allocate(sizeof(Set), alignof(Set));
    return new (mem) Set(mr_);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Walks down the sequence's leaders (making the missing ones), stores the leaf, then
// walks back up: a sequence unbind removes leaders left empty and puts back a
// single-key binding that a new leader replaced; running out of memory removes the
// leaders this text made. Iterative, as sequences may be arbitrarily long.
Binding::Set::PutResult Binding::Set::putSequence(Parser& parser) {
  struct Step {
    Set* set;
    Trigger trigger;
    bool created;                  // the leader at `trigger` was made by this text
    std::optional<Leaf> replaced;  // the single-key binding the new leader replaced
  };
  std::vector<Step> steps;
  Set* current = this;
  PutResult r = PutResult::ok;
  for (;;) {
    auto next = parser.next();
    if (!next || !next->has_value()) break;  // validated by Parser::init
    const Parser::Element& e = **next;
    if (e.leaf) {
      if (e.action.tag == Action::Tag::unbind) {
        current->remove(e.trigger);
        r = PutResult::sequence_unbind;
      } else if (!current->putFlags(e.trigger, e.action, e.flags)) {
        r = PutResult::out_of_memory;
      }
      break;
    }
    Step step{current, e.trigger, false, std::nullopt};
    Set* nested = nullptr;
    if (auto it = current->bindings_.find(e.trigger); it != current->bindings_.end()) {
      if (it->second.leader)
        nested = it->second.leader;
      else
        step.replaced = it->second.leaf;
    }
    if (nested == nullptr) {
      nested = newLeader();
      if (nested == nullptr) {
        r = PutResult::out_of_memory;
        break;
      }
      if (step.replaced) current->remove(e.trigger);
      try {
        current->bindings_[e.trigger].leader = nested;
      } catch (const std::bad_alloc&) {
        freeLeader(nested);
        if (step.replaced)
          (void)current->putFlags(e.trigger, step.replaced->action, step.replaced->flags);
        r = PutResult::out_of_memory;
        break;
      }
      step.created = true;
    }
    try {
      steps.push_back(step);
    } catch (const std::bad_alloc&) {
      if (step.created) {
        current->remove(e.trigger);
        if (step.replaced)
          (void)current->putFlags(e.trigger, step.replaced->action, step.replaced->flags);
      }
      r = PutResult::out_of_memory;
      break;
    }
    current = nested;
  }

  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    Step& step = *it;
    if (!step.created) {
      if (r != PutResult::sequence_unbind) continue;
      if (!step.set->bindings_.at(step.trigger).leader->empty()) {
        r = PutResult::ok;
        continue;
      }
      step.set->remove(step.trigger);
      continue;
    }
    if (r == PutResult::ok) continue;
    step.set->remove(step.trigger);
    if (step.replaced)
      (void)step.set->putFlags(step.trigger, step.replaced->action, step.replaced->flags);
    if (r == PutResult::sequence_unbind) r = PutResult::ok;
  }
  return r;
}

Result<void, Error> Binding::Set::parseAndPut(std::string_view text) {
  auto parser = Parser::init(text);
  if (!parser) return Err(parser.error());
  if (putSequence(*parser) == PutResult::out_of_memory) return Err(Error::OutOfMemory);
  return ok();
}

// Copies set by set from a work list, not by recursion. Each new leader is entered in
// its parent before it is filled, so a failed copy is still a whole tree that frees.
Result<void, Error> Binding::Set::cloneInto(Set& out) const {
  try {
    std::vector<std::pair<const Set*, Set*>> work{{this, &out}};
    while (!work.empty()) {
      const auto [src, dst] = work.back();
      work.pop_back();
      dst->bindings_.reserve(src->bindings_.size());
      for (const auto& [t, v] : src->bindings_) {
        Value copy;
        if (v.leader) {
          copy.leader = dst->newLeader();
          if (copy.leader == nullptr) return Err(Error::OutOfMemory);
          try {
            dst->bindings_.emplace(t, copy);
          } catch (const std::bad_alloc&) {
            freeLeader(copy.leader);
            throw;
          }
          work.emplace_back(v.leader, copy.leader);
        } else {
          auto a = v.leaf.action.clone(dst->mr_);
          if (!a) return Err(a.error());
          copy.leaf = Leaf{*a, v.leaf.flags};
          dst->bindings_.emplace(t, copy);
        }
      }
      dst->reverse_.reserve(src->reverse_.size());
      for (const auto& [a, t] : src->reverse_) {
        auto ac = a.clone(dst->mr_);
        if (!ac) return Err(ac.error());
        dst->reverse_.emplace(*ac, t);
      }
    }
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  return ok();
}

Result<Binding::Set, Error> Binding::Set::clone(std::pmr::memory_resource* mr) const {
  Set out(mr);
  if (auto r = cloneInto(out); !r) return Err(r.error());
  return out;
}

}  // namespace nuvix::input
