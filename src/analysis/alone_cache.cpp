// The readings of checks by themselves: the functions defined so far, the
// readings of their calls by argument, and the reader, kept from check to
// check.
#include "analysis/static_reading.h"

#include <algorithm>
#include <memory>

#include "analysis/reader.h"

namespace qorv::analysis {

using reading::Defs;
using reading::FlatNames;
using reading::Reader;
using reading::Summaries;

// The functions defined so far, for the checks that call them, and the
// readings of their calls by argument, kept from check to check.
struct AloneCache::Functions {
  // What the reading needs of a function, kept for every one defined: a
  // playbook may define hundreds of thousands.
  struct Fn {
    const ast::FunctionDef* def = nullptr;  // null while let go (park())
    ast::Span span;
    std::uint64_t seen = 0;  // the last reach that met it
    std::size_t nodes = 0;
    std::uint32_t calls_at = 0;  // the names it calls: call_names[calls_at, + calls)
    std::uint32_t calls = 0;
    bool acts = false;
    bool writes_global = false;
    bool leaned = false;  // a check read by itself reached it
  };
  // Moved by a define() (which starts every reach again), never otherwise.
  using Entry = FlatNames<Fn>::value_type;
  // Copies of the names the cache holds, which outlive the trees they came
  // from: in blocks, never moved.
  struct Names {
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks, large;
    std::size_t used = 0;
    std::string_view copy(std::string_view s) {
      char* at = nullptr;
      if (s.size() > kBlock / 4) {
        at = large.emplace_back(std::make_unique_for_overwrite<char[]>(s.size())).get();
      } else {
        if (blocks.empty() || kBlock - used < s.size()) {
          blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
          used = 0;
        }
        at = blocks.back().get() + used;
        used += s.size();
      }
      std::ranges::copy(s, at);
      return {at, s.size()};
    }
  };
  Names names;
  std::vector<std::string_view> call_names;  // in `names`
  FlatNames<Fn> defs;  // the names in `names`
  Defs functions;  // the same, those with a tree, as the reading looks them up
  Summaries results;
  // The reader of the checks read by themselves, kept from one to the next.
  std::unique_ptr<Reader> reader;
  Reader& reader_for(const ast::TopLevelItem& check, std::size_t allowance, Words& words) {
    if (reader)
      reader->again(check, allowance);
    else
      reader = std::make_unique<Reader>(check, functions, allowance, words.texts, results, words.pool);
    return *reader;
  }
  std::uint64_t reaches = 0;
  std::uint64_t defines = 0;  // define() calls so far
  // The last check's names called and the functions they reach (or that
  // they reach one to be read with the program), good until a define().
  struct Reach {
    std::uint64_t defines = ~std::uint64_t{0};
    std::string roots;  // as read_calls() writes them
    std::vector<Entry*> reached;
    bool whole = false;
    // Every function reached has its tree and is leaned on, and their
    // nodes together: set once a reading was made from them.
    bool ready = false;
    std::size_t nodes = 0;
  } last_reach;
  std::string roots;  // the text of a check's names, reused
  std::vector<std::string_view> todo;  // the names read_calls() is yet to reach, reused
  Reparse reparse;
  bool reparse_failed = false;
  // `functions` changed: what the reader resolved against them is stale.
  void changed() {
    if (reader) reader->forget_callees();
    last_reach.ready = false;  // a tree let go or parsed again: fetched anew
  }

  // The tree of a function reached, parsed again if it was let go.
  const ast::FunctionDef* tree(Entry& entry) {
    auto& [name, fn] = entry;
    if (fn.def) return fn.def;
    const ast::FunctionDef* def = reparse ? reparse(fn.span) : nullptr;
    // What the place gives must be the function defined there.
    if (!def || def->name != name || def->span != fn.span ||
        Reader::calls_of(def->body, &def->params).nodes != fn.nodes) {
      reparse_failed = true;
      return nullptr;
    }
    fn.def = def;
    functions.insert_or_assign(name, def);
    changed();
    return def;
  }
};

AloneCache::AloneCache() : words_(std::make_unique<Words>()), functions_(std::make_unique<Functions>()) {}

gate::TargetReads& AloneCache::target_reads() { return words_->texts.reads; }
AloneCache::~AloneCache() = default;

AloneCache::Defined AloneCache::define(const ast::TopLevelItem& item) {
  const auto& f = std::get<ast::FunctionDef>(item);
  auto calls = Reader::calls_of(f.body, &f.params);
  auto& fns = *functions_;
  ++fns.defines;
  Functions::Fn fn{.def = &f, .span = f.span, .nodes = calls.nodes, .acts = calls.acts,
                   .writes_global = calls.writes_global};
  fn.calls_at = static_cast<std::uint32_t>(fns.call_names.size());
  fn.calls = static_cast<std::uint32_t>(calls.names.size());
  for (auto name : calls.names) fns.call_names.push_back(fns.names.copy(name));
  auto& defs = fns.defs;
  Defined defined = fn.writes_global ? Defined::Global : fn.acts ? Defined::Acts : Defined::Computes;
  auto [entry, added] = defs.try_emplace(f.name);
  if (added)
    entry->first = fns.names.copy(f.name);  // the tree's own text goes with the tree
  else if (entry->second.leaned)
    defined = Defined::Void;  // the last `define` of a name is the one every call runs
  entry->second = fn;
  fns.functions.insert_or_assign(entry->first, &f);
  fns.changed();
  return defined;
}

void AloneCache::park(const ast::FunctionDef& function) {
  auto& fns = *functions_;
  auto* it = fns.defs.find(function.name);
  if (!it || it->second.def != &function) return;
  it->second.def = nullptr;
  fns.functions.erase(it->first);
  fns.changed();
}

void AloneCache::set_reparse(Reparse reparse) { functions_->reparse = std::move(reparse); }
void AloneCache::forget_calls() { functions_->results = Summaries{}; }
bool AloneCache::keeps_calls() const { return !functions_->results.empty(); }
bool AloneCache::reparse_failed() const { return functions_->reparse_failed; }

namespace {
// The cache's reading, to be filled again: a large check's room is not held
// to the end of the file.
StaticReading& next_reading(AloneCache& cache) {
  constexpr std::size_t kKept = 64;
  StaticReading& r = cache.reading();
  if (r.arguments.capacity() > kKept || r.bare_actions.capacity() > kKept || r.checks.capacity() > kKept ||
      r.file_calls.capacity() > kKept)
    r = StaticReading{};
  return r;
}
}  // namespace

CallsReading read_calls(const ast::TopLevelItem& item, AloneCache& cache, CheckShape* shape) {
  const auto& check = std::get<ast::CheckBlock>(item);
  auto& fns = cache.functions();
  CheckShape computed;
  if (!shape) {
    auto calls = Reader::calls_of(check.body, nullptr);
    computed = CheckShape{calls.nodes, calls.acts, calls.writes_global, std::move(calls.names)};
    shape = &computed;
  }
  const CheckShape& own = *shape;
  if (own.writes_global) return {Bearing::Whole, nullptr};
  // Every function the check may reach: each defined already, none acting
  // or writing a global, and not so many that reaching them costs more
  // than reading the check with the program.
  constexpr std::size_t kMaxReached = 256;
  // Checks tend to call what the one before called: the functions reached
  // from the same names, while no `define` came between, are the same.
  auto& memo = fns.last_reach;
  // The names as one text, each after its length (the check's tree, which
  // holds them, goes before the next check comes).
  std::string& roots = fns.roots;
  roots.clear();
  for (const auto name : own.calls) {
    const auto n = static_cast<std::uint32_t>(name.size());
    roots.append(reinterpret_cast<const char*>(&n), sizeof n);
    roots += name;
  }
  const bool again = memo.defines == fns.defines && memo.roots == roots;
  if (!again) {
    memo.defines = fns.defines;
    memo.roots = roots;
    memo.reached.clear();
    memo.whole = false;
    memo.ready = false;
  }
  if (again && memo.whole) return {Bearing::Whole, nullptr};
  const std::uint64_t reach = ++fns.reaches;
  std::vector<AloneCache::Functions::Entry*>& reached = memo.reached;
  std::vector<std::string_view>& todo = fns.todo;
  todo.clear();
  if (!again) todo.assign(own.calls.begin(), own.calls.end());
  while (!todo.empty()) {
    const std::string_view name = todo.back();
    todo.pop_back();
    auto it = fns.defs.find(name);
    // Defined later or never, acting, writing a global, or too many.
    const auto whole = [&] {
      memo.whole = true;
      return CallsReading{Bearing::Whole, nullptr};
    };
    if (it == fns.defs.end()) return whole();
    auto& fn = it->second;
    if (fn.seen == reach) continue;
    fn.seen = reach;
    if (fn.acts || fn.writes_global || reached.size() >= kMaxReached) return whole();
    reached.push_back(&*it);
    const auto calls = std::span(fns.call_names).subspan(fn.calls_at, fn.calls);
    todo.insert(todo.end(), calls.begin(), calls.end());
  }
  const auto lean = [&] {
    for (auto* entry : reached) entry->second.leaned = true;
  };
  // Nothing to find: no action of its own, none in what it calls.
  if (!own.acts) {
    lean();
    return {Bearing::None, nullptr};
  }
  // Between readings, a cache grown past its bound starts again: a call
  // not found is only read again.
  constexpr std::size_t kMaxSummaries = std::size_t{1} << 16;
  if (fns.results.size() > kMaxSummaries) fns.results = Summaries{};
  // The allowance the program's reading would give it, or less: its nodes
  // and each function's it may reach once.
  std::size_t nodes = own.nodes;
  if (memo.ready) {
    nodes += memo.nodes;  // the same functions as the last check's reading
  } else {
    std::size_t reached_nodes = 0;
    for (auto* entry : reached) {
      if (!fns.tree(*entry)) return {Bearing::Whole, nullptr};
      reached_nodes += entry->second.nodes;
    }
    nodes += reached_nodes;
    memo.nodes = reached_nodes;
  }
  Reader& reader = fns.reader_for(item, Reader::allowance(nodes, check.span), cache.words());
  reader.read_into(next_reading(cache));
  if (reader.drew()) {
    reader.take_back();  // what a reading cut short learnt may lack
    return {Bearing::Whole, nullptr};
  }
  if (!memo.ready) {
    lean();
    memo.ready = true;
  }
  return {Bearing::Alone, &cache.reading()};
}

StaticReading* read_alone(const ast::TopLevelItem& check, AloneCache& cache, const CheckShape* shape) {
  const auto& c = std::get<ast::CheckBlock>(check);
  // It calls no function: none to look up, no reading of a call to share.
  const std::size_t nodes = shape ? shape->nodes : Reader::calls_of(c.body, nullptr).nodes;
  auto& fns = cache.functions();
  Reader& reader = fns.reader_for(check, Reader::allowance(nodes, c.span), cache.words());
  reader.read_into(next_reading(cache));
  if (reader.drew()) return nullptr;
  return &cache.reading();
}

}  // namespace qorv::analysis
