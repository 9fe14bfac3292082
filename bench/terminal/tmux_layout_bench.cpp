// The tmux viewer's answer to one %layout-change of a window of many panes, as a remote
// tmux in control mode sends it: the layout is parsed and every pane it names is looked
// up among the mirror's panes.
//
//   BM_TmuxLayoutChangeKnownPanes/N   N panes the mirror holds already (a resize, a
//                                     client's new size): lookups only
//   BM_TmuxLayoutChangeNewPane/N      N panes held and one more: the mirror creates one
//                                     terminal and queues that pane's captures
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "terminal/handlers/readonly.h"
#include "terminal/tmux/viewer.h"

namespace nuvix::terminal::tmux {
namespace {

using Tag = Notification::Tag;

// A window of `panes` one-cell panes side by side, numbered 0, 7, 14, …, with its
// checksum.
std::string tmuxLayout(size_t panes) {
  std::string body = std::to_string(panes * 2) + "x1,0,0{";
  for (size_t i = 0; i < panes; ++i) {
    if (i > 0) body += ',';
    body += "1x1," + std::to_string(i * 2) + ",0," + std::to_string(i * 7);
  }
  body += '}';
  char sum[5];
  std::snprintf(sum, sizeof sum, "%04x", Layout::checksum(body));
  return std::string(sum) + "," + body;
}

Notification tmuxBlock(std::string_view text) {
  Notification n = Notification::make(Tag::block_end);
  n.text = text;
  return n;
}

// A viewer through start-up with one window of the layout, every command answered.
void startMirror(Viewer& v, const std::string& layout, size_t panes) {
  (void)v.init();
  (void)v.next(tmuxBlock(""));
  Notification session = Notification::make(Tag::session_changed);
  session.text = "main";
  (void)v.next(session);
  (void)v.next(tmuxBlock("3.3a"));
  const std::string listing = "$0 @0 " + std::to_string(panes * 2) + " 1 " + layout;
  (void)v.next(tmuxBlock(listing));
  while (!v.commands().empty())
    (void)v.next(tmuxBlock(""));
}

Notification layoutChange(const std::string& layout) {
  Notification n = Notification::make(Tag::layout_change);
  n.id = 0;
  n.text = layout;
  n.text2 = layout;
  return n;
}

void BM_TmuxLayoutChangeKnownPanes(benchmark::State& state) {
  const auto panes = static_cast<size_t>(state.range(0));
  const std::string layout = tmuxLayout(panes);
  Viewer v(Allocator::heap(), &handlers::replayInto);
  startMirror(v, layout, panes);
  const Notification change = layoutChange(layout);
  for (auto _ : state)
    benchmark::DoNotOptimize(v.next(change).size());
  if (v.panes().size() != panes || v.state() != Viewer::State::command_queue)
    state.SkipWithError("the mirror lost panes");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * panes));
}
BENCHMARK(BM_TmuxLayoutChangeKnownPanes)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_TmuxLayoutChangeNewPane(benchmark::State& state) {
  const auto panes = static_cast<size_t>(state.range(0));
  const std::string before = tmuxLayout(panes);
  const std::string after = tmuxLayout(panes + 1);
  Viewer v(Allocator::heap(), &handlers::replayInto);
  startMirror(v, before, panes);
  const Notification grow = layoutChange(after);
  const Notification shrink = layoutChange(before);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.next(grow).size());
    state.PauseTiming();
    // The new pane's commands are answered and the pane goes again.
    while (!v.commands().empty())
      (void)v.next(tmuxBlock(""));
    (void)v.next(shrink);
    state.ResumeTiming();
  }
  if (v.panes().size() != panes || v.state() != Viewer::State::command_queue)
    state.SkipWithError("the mirror lost panes");
}
BENCHMARK(BM_TmuxLayoutChangeNewPane)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::terminal::tmux
