#include "renderer/os_loop.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "os/log.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"renderer_thread"};

// Whether the calling thread may lower its nice value freely (CAP_SYS_NICE in its
// effective set; capabilities are per thread).
bool mayRaisePriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

}  // namespace

int lowestNiceReachable() {
  if (mayRaisePriority()) return -20;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  // RLIMIT_NICE holds 20 − the lowest nice value, 0 to 40.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
  return 20 - static_cast<int>(limit.rlim_cur);
}

int niceOffset(QosClass qos) {
  switch (qos) {
    case QosClass::user_interactive:
      return 0;
    case QosClass::user_initiated:
      return 2;
    case QosClass::utility:
      return 10;
  }
  return 0;
}

Result<std::unique_ptr<OsLoop>, os::LoopError> OsLoop::create() {
  std::unique_ptr<OsLoop> l(new OsLoop());
  auto loop = os::EventLoop::create();
  if (!loop) return Err(loop.error());
  l->loop_ = std::move(*loop);
  OsLoop* self = l.get();
  auto wakeup = os::AsyncWake::init(*l->loop_, [self] {
    if (self->handler_ != nullptr) self->handler_->onWakeup();
  });
  if (!wakeup) return Err(wakeup.error());
  l->wakeup_.emplace(std::move(*wakeup));
  auto draw_now = os::AsyncWake::init(*l->loop_, [self] {
    if (self->handler_ != nullptr) self->handler_->onDrawNow();
  });
  if (!draw_now) return Err(draw_now.error());
  l->draw_now_.emplace(std::move(*draw_now));
  // A replaced or cancelled arming ends quietly; only a deadline reached is a tick.
  auto timers = l->timers_.init(*l->loop_, [self](Timer which, os::TimerResult r) {
    if (r == os::TimerResult::fired && self->handler_ != nullptr) self->handler_->onTimer(which);
  });
  if (!timers) return Err(timers.error());
  return l;
}

OsLoop::~OsLoop() {
  // The handles go before the loop, which runs their close callbacks as it ends.
  timers_.reset();
  draw_now_.reset();
  wakeup_.reset();
}

void OsLoop::notifyWakeup() {
  if (auto r = wakeup_->notify(); !r) kLog.err("error in wakeup err={}", r.error());
}

void OsLoop::notifyDrawNow() {
  if (auto r = draw_now_->notify(); !r) kLog.err("error in draw now err={}", r.error());
}

int64_t OsLoop::wallNs() const {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool OsLoop::setQosClass(QosClass qos, QosError* error) {
  // Nice values are per thread on Linux: `who` is the calling thread's id.
  const auto tid = static_cast<id_t>(::gettid());
  if (!base_nice_) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) {
      *error = QosError::Unexpected;
      return false;
    }
    base_nice_ = current;
  }
  int nice = std::clamp(*base_nice_ + niceOffset(qos), -20, 19);
  // A level the thread could not come back from stays unused: raising the nice value is
  // always allowed, lowering it again only down to what the limit allows, and a thread
  // stuck at the utility level after one hidden period would draw at that level for the
  // rest of the process's life.
  if (nice > *base_nice_ && *base_nice_ < lowestNiceReachable()) nice = *base_nice_;
  if (setpriority(PRIO_PROCESS, tid, nice) != 0) {
    *error = errno == EACCES || errno == EPERM ? QosError::PermissionDenied : QosError::Unexpected;
    return false;
  }
  return true;
}

}  // namespace nuvix::renderer
