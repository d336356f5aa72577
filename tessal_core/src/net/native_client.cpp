#include "tessal_core/src/net/native_client.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/io_thread.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

namespace {
// The mark's value before any frame: monotonic readings are never negative.
constexpr double kNeverHeard = -1.0;
}  // namespace

DeliveryMode check_outgoing(std::string_view data, std::optional<bool> reliable,
                            std::optional<std::string_view> delivery) {
  check_payload_limit(data.size());
  // The receiver drops a payload that is not UTF-8; refuse it here, where the
  // caller can still learn about it.
  if (!is_valid_utf8(data)) throw TransportError("Network payload is not valid UTF-8");
  return parse_delivery_mode(reliable, delivery);
}

NativeClient::NativeClient(Clock& clock)
    : clock_(clock),
      io_(std::make_unique<IoThread>()),
      events_(std::make_shared<EventQueue>()),
      notices_(std::make_shared<NoticeQueue>()),
      connected_(std::make_shared<std::atomic<bool>>(false)),
      last_heard_(std::make_shared<std::atomic<double>>(kNeverHeard)) {}

NativeClient::~NativeClient() {
  std::shared_ptr<ClientTask> task;
  {
    std::lock_guard lock(mutex_);
    task = std::move(task_);
    commands_.reset();
    ending_.reset();  // its stop is posted; the I/O thread's queue holds it
  }
  if (task) asio::post(io_->context(), [task] { task->abandon(); });
  task.reset();
  io_.reset();
}

void NativeClient::connect(std::string_view host, std::uint16_t port) {
  const std::string text = fmt::format("{}:{}", host, port);
  const auto address = parse_socket_address(text);
  if (!address) throw TransportError(fmt::format("Invalid address {}: {}", text, kInvalidAddressReason));

  // A new connection has heard nothing yet; the old task may still store
  // into its own mark, which nobody reads any more.
  auto mark = std::make_shared<std::atomic<double>>(kNeverHeard);
  auto task = std::make_shared<ClientTask>(
      io_->context(), TaskShared{events_, notices_, connected_, nullptr, &clock_, mark, nullptr, nullptr, nullptr}, *address);
  auto commands = task->make_command_queue();
  std::shared_ptr<ClientTask> old;
  bool after_old = false;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(task_, task);
    commands_ = commands;
    budget_ = task->budget();
    last_heard_ = mark;
    if (old && !old->is_closed()) ending_ = old;
    // A task still ending writes `connected` false as it ends, so the new
    // one must start after it, on the I/O thread, which runs both in order.
    after_old = ending_ && !ending_->is_closed();
    if (!after_old) ending_.reset();
  }
  if (old) asio::post(io_->context(), [old] { old->stop(); });
  if (after_old) {
    asio::post(io_->context(), [task] { task->start(false); });
  } else {
    // Opening a socket waits for nothing: done here, the program's first
    // send leaves at once and its first poll reads the server's answer,
    // instead of both waiting for the I/O thread to be scheduled.
    task->start(true);
  }
}

void NativeClient::send(std::string_view data, std::optional<std::uint8_t> channel,
                        std::optional<bool> reliable, std::optional<std::string_view> delivery) {
  const DeliveryMode mode = check_outgoing(data, reliable, delivery);
  std::shared_ptr<ClientTask> task;
  {
    std::lock_guard lock(mutex_);
    if (!commands_) throw TransportError("Client is not connected");
    const std::size_t cost = message_cost(data.size());
    if (!budget_->reserve(task_->server(), cost)) throw TransportError("Send failed: send queue is full");
    const auto result =
        commands_->push(TransportCommand{commands_->text_for(data), std::nullopt, false, mode, channel.value_or(0), cost});
    if (result != CommandQueue::PushResult::kQueued) {
      budget_->release(task_->server(), cost);
      if (result == CommandQueue::PushResult::kClosed) throw TransportError("Send failed: channel closed");
      throw TransportError("Send failed: send queue is full");
    }
    task = task_;
  }
  // Outside the lock: a send on this thread must not hold up another's.
  task->send_queued();
}

std::vector<TransportNotice> NativeClient::poll_notices() { return notices_->drain(); }

std::vector<ClientEvent> NativeClient::poll_events() {
  std::shared_ptr<ClientTask> task;
  {
    std::lock_guard lock(mutex_);
    task = task_;
  }
  if (task) task->receive_waiting();
  std::vector<ClientEvent> out;
  for (TransportEvent& e : events_->drain()) out.push_back({e.channel, std::move(e.data)});
  return out;
}

std::optional<double> NativeClient::last_heard() const {
  std::shared_ptr<std::atomic<double>> mark;
  {
    std::lock_guard lock(mutex_);
    mark = last_heard_;
  }
  const double t = mark->load();
  if (t < 0) return std::nullopt;
  return t;
}

bool NativeClient::is_connected() const { return connected_->load(); }

void NativeClient::disconnect() {
  std::shared_ptr<ClientTask> task;
  {
    std::lock_guard lock(mutex_);
    task = std::move(task_);
    commands_.reset();
    budget_.reset();
    if (task && !task->is_closed()) ending_ = task;
  }
  if (task) asio::post(io_->context(), [task] { task->stop(); });
}

}  // namespace tessal_core::net
