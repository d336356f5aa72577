// The server task's last words: a shutdown's notice goes past flow control
// and is waited for, from the players still there only (server_task.hpp).
#include "tessal_core/src/net/server_task.hpp"

namespace tessal_core::net {

void ServerTask::linger(double max_seconds, std::function<void()> done) {
  std::lock_guard turn(turn_);
  if (stopped_) {
    done();
    return;
  }
  linger_done_ = std::move(done);
  drain_all_commands();
  const double t = now();
  awaited_.clear();
  for (auto& [address, peer] : peers_) {
    // Judged before the last words go: a frame waiting since before them
    // for longer than a live client takes to answer, or a client silent
    // past its heartbeat, means nobody is there to acknowledge.
    const bool gone = peer.link.unanswered_for(t) > kLingerGoneAfter || t - peer.link.last_heard() > kLingerQuietLimit;
    std::vector<Datagram> out;
    peer.link.flush_backlog(t, out);
    send_to_peer(address, peer, out);
    if (peer.player && !peer.leaving() && !gone && peer.link.in_flight() > 0) awaited_.insert(peer.session);
  }
  guarded("send", [&] { flush(); });
  linger_timer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
  linger_timer_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(max_seconds)));
  linger_timer_->async_wait([this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (!error) finish_linger();
  });
  settle_linger();
}

void ServerTask::check_linger(const Endpoint& from) {
  if (!linger_done_) return;
  const auto it = peers_.find(from);
  if (it != peers_.end() && it->second.link.in_flight() == 0) awaited_.erase(it->second.session);
  settle_linger();
}

void ServerTask::settle_linger() {
  if (linger_done_ && awaited_.empty()) finish_linger();
}

void ServerTask::finish_linger() {
  if (!linger_done_ || stopped_) return;
  // stop() runs on_stop(), which calls the waiting owner back.
  stop();
}

}  // namespace tessal_core::net
