// Mailbox push and pop: one producer and the consumer on the same thread, and several
// producer threads feeding one consumer thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "datastruct/blocking_queue.h"
#include "datastruct/message_data.h"
#include "support/alloc_counter.h"

namespace nuvix::datastruct {
namespace {

// A message the size of a typical mailbox entry: a tag and a small inline payload.
struct SmallMessage {
  uint8_t tag = 0;
  uint8_t data[39] = {};
  uint64_t value = 0;
};

template <class Message>
void BM_MailboxPushPop(benchmark::State& state) {
  auto queue = std::make_unique<BlockingQueue<Message>>();
  Message message{};
  testing::AllocationCounter allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->push(message, Timeout::instant()));
    auto popped = queue->pop();
    benchmark::DoNotOptimize(popped);
  }
  state.counters["allocs"] = static_cast<double>(allocations.allocations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_MailboxPushPop, SmallMessage);
BENCHMARK_TEMPLATE(BM_MailboxPushPop, MessageData<uint8_t, 255>);

// Thread 0 is the consumer, popping one message per producer per iteration; the others
// push with `forever`, waiting whenever the 64 slots are taken.
BlockingQueue<SmallMessage> g_contended;

void BM_MailboxContended(benchmark::State& state) {
  const int producers = state.threads() - 1;
  if (state.thread_index() == 0) {
    for (auto _ : state) {
      for (int received = 0; received < producers;) {
        if (auto m = g_contended.pop()) {
          benchmark::DoNotOptimize(m);
          ++received;
        }
      }
    }
    state.SetItemsProcessed(state.iterations() * producers);
  } else {
    SmallMessage message{};
    for (auto _ : state) {
      message.value++;
      benchmark::DoNotOptimize(g_contended.push(message, Timeout::forever()));
    }
  }
}
BENCHMARK(BM_MailboxContended)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace
}  // namespace nuvix::datastruct
