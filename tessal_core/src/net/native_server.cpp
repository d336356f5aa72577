/*
 * Turns calls from any thread into work for a ServerTask, which alone deals with sockets and
 * peers. Sends, evictions and admissions become commands in that task's queue, pushed under
 * mutex_; the caller then runs send_queued() with the lock released. Polls go the other way,
 * draining queues that belong to this object and are handed to each task in turn, so they outlive
 * a replaced one. Starting and stopping go through closures posted to the I/O thread, whose order
 * keeps an old task's end ahead of its successor's start.
 */
#include "tessal_core/src/net/native_server.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/io_thread.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/server_task.hpp"

namespace tessal_core::net {

namespace {
// Beyond a graceful shutdown's own deadline, how long the caller waits for the
// task to confirm it stopped: one turn of a busy I/O thread, with room.
constexpr double kLingerGrace = 0.5;
}  // namespace

NativeServer::NativeServer(Clock& clock)
    : clock_(clock),
      io_(std::make_unique<IoThread>()),
      events_(std::make_shared<EventQueue>()),
      notices_(std::make_shared<NoticeQueue>()),
      running_(std::make_shared<std::atomic<bool>>(false)),
      port_(std::make_shared<std::atomic<std::uint16_t>>(0)),
      guests_(std::make_shared<std::atomic<bool>>(false)),
      counters_(std::make_shared<ServerCounters>()) {}

NativeServer::~NativeServer() {
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    task = std::move(task_);
    commands_.reset();
    budget_.reset();
  }
  if (task) asio::post(io_->context(), [task] { task->abandon(); });
  // Drops this reference before the I/O thread goes: kept until the end of the function, it could
  // destroy the task after the context it was built on.
  task.reset();
  io_.reset();  // joins the I/O thread once the task has let go of it
}

void NativeServer::bind(std::string_view host, std::uint16_t port) {
  // An IPv6 host is bracketed in an address text; a bare one ("::1") is
  // taken as the same address.
  const bool bare_v6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  // "::1" with port 7000 becomes "[::1]:7000"; unbracketed, "::1:7000" would not show where the
  // address ends and the port begins.
  const std::string text = bare_v6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
  const auto address = parse_socket_address(text);
  // Thrown before anything is replaced, so a bad address leaves a running task as it was.
  if (!address) throw TransportError(fmt::format("Invalid bind address {}: {}", text, kInvalidAddressReason));

  auto task = std::make_shared<ServerTask>(
      io_->context(),
      TaskShared{events_, notices_, running_, port_, &clock_, nullptr, nullptr, guests_, counters_}, *address);
  auto commands = task->make_command_queue();
  std::shared_ptr<ServerTask> old;
  {
    // Task, queue and budget change together under the lock, so a send cannot reserve from one
    // task's budget and push into another's queue.
    std::lock_guard lock(mutex_);
    old = std::exchange(task_, task);
    commands_ = commands;
    budget_ = task->budget();
  }
  // One I/O thread runs posted closures in order: the old task has closed its
  // socket and cleared the flag before the new one binds.
  if (old) asio::post(io_->context(), [old] { old->stop(); });
  // The socket is opened on the I/O thread, so bind() can return while bound_port() is still 0 and
  // is_running() still false.
  asio::post(io_->context(), [task] { task->start(false); });
}

// An empty `target` makes the message a broadcast; `failed_prefix` ("Send" or "Broadcast") only
// words the errors.
void NativeServer::enqueue(std::string_view data, std::optional<std::uint8_t> channel,
                           std::optional<bool> reliable, std::optional<std::string_view> delivery,
                           std::optional<std::string> target, const char* failed_prefix,
                           std::uint64_t session) {
  const DeliveryMode mode = check_outgoing(data, reliable, delivery);
  std::optional<asio::ip::udp::endpoint> peer;
  if (target) peer = parse_socket_address(*target);  // checked valid by send_to
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    if (!commands_) throw TransportError("Server is not running");
    const bool broadcast = !target;
    const std::size_t cost = message_cost(data.size());
    // The amount reserved is kept apart from the cost because the command carries it and a refused
    // push must give back exactly that.
    std::size_t reserved = cost;
    const bool room = peer ? budget_->reserve(*peer, cost) : budget_->reserve_broadcast(cost, reserved);
    if (!room) throw TransportError(fmt::format("{} failed: send queue is full", failed_prefix));
    TransportCommand command{commands_->text_for(data), std::move(target), broadcast, mode,
                             channel.value_or(0),       reserved};
    command.session = session;
    const auto result = commands_->push(std::move(command));
    // The task will never see a refused command, so its reservation is returned here; otherwise
    // each refusal would shrink the budget for good.
    if (result != CommandQueue::PushResult::kQueued) {
      if (peer) {
        budget_->release(*peer, reserved);
      } else {
        budget_->release_broadcast(reserved);
      }
      // A closed queue still held here belongs to a task that ended without shutdown(), which
      // would have cleared commands_ and led to "Server is not running".
      if (result == CommandQueue::PushResult::kClosed) {
        throw TransportError(fmt::format("{} failed: channel closed", failed_prefix));
      }
      throw TransportError(fmt::format("{} failed: send queue is full", failed_prefix));
    }
    // The copy keeps the task alive through send_queued() even if another thread shuts down or
    // binds again meanwhile.
    task = task_;
  }
  // Outside the lock: a send on this thread must not hold up another's.
  task->send_queued();
}

void NativeServer::send_to(std::string_view client_addr, std::string_view data,
                           std::optional<std::uint8_t> channel, std::optional<bool> reliable,
                           std::optional<std::string_view> delivery, std::uint64_t session) {
  // Checked first, so a bad address is reported even when the payload is bad too or no task is
  // running.
  if (!parse_socket_address(client_addr)) {
    throw TransportError(fmt::format("Invalid client address {}: {}", client_addr, kInvalidAddressReason));
  }
  enqueue(data, channel, reliable, delivery, std::string(client_addr), "Send", session);
}

void NativeServer::broadcast(std::string_view data, std::optional<std::uint8_t> channel,
                             std::optional<bool> reliable, std::optional<std::string_view> delivery) {
  enqueue(data, channel, reliable, delivery, std::nullopt, "Broadcast");
}

// Takes only what is already recorded; unlike poll_events() it does not read the socket first.
std::vector<TransportNotice> NativeServer::poll_notices() { return notices_->drain(); }

std::vector<ServerEvent> NativeServer::poll_events() {
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    task = task_;
  }
  // Reading first lets the drain below return those datagrams in this same call. Without a task
  // the drain still hands out what an earlier one left.
  if (task) task->receive_waiting();
  std::vector<ServerEvent> out;
  for (TransportEvent& e : events_->drain())
    out.push_back({std::move(e.peer), e.channel, std::move(e.data), e.session});
  return out;
}

void NativeServer::evict_client(std::string_view client_addr, std::uint64_t session, bool after_delivery) {
  const auto address = parse_socket_address(client_addr);
  if (!address) {
    throw TransportError(fmt::format("Invalid client address {}: {}", client_addr, kInvalidAddressReason));
  }
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    if (!task_) return;
    if (task_->is_closed()) throw TransportError("Client eviction failed: channel closed");
    // No send budget is reserved for an eviction, so a spent budget cannot refuse it; only the
    // queue's own limit can.
    TransportCommand command;
    command.target = std::string(client_addr);
    command.evict = true;
    command.after_delivery = after_delivery;
    command.session = session;
    const auto result = commands_->push(std::move(command));
    if (result == CommandQueue::PushResult::kClosed) throw TransportError("Client eviction failed: channel closed");
    if (result == CommandQueue::PushResult::kFull) {
      // Rather out of turn than lost: it goes ahead of the queued commands.
      asio::post(io_->context(),
                 [task = task_, peer = *address, session, after_delivery] { task->evict(peer, session, after_delivery); });
      // This call left nothing in the queue, so there is no turn to do for it.
      return;
    }
    task = task_;
  }
  task->send_queued();
}

// The flag belongs to this object and is shared with each task, so it can be set before bind() and
// carries over to a later one.
void NativeServer::admit_as_guests(bool on) { guests_->store(on); }

void NativeServer::admit_player(std::string_view client_addr, std::uint64_t session) {
  if (!parse_socket_address(client_addr)) {
    throw TransportError(fmt::format("Invalid client address {}: {}", client_addr, kInvalidAddressReason));
  }
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    // An ended task is passed over quietly here, where evict_client() throws: it has no session
    // left to admit.
    if (!task_ || task_->is_closed()) return;
    TransportCommand command;
    command.target = std::string(client_addr);
    command.make_player = true;
    command.session = session;
    const auto result = commands_->push(std::move(command));
    if (result == CommandQueue::PushResult::kClosed) return;
    if (result == CommandQueue::PushResult::kFull) {
      // Rather out of turn than lost, as an eviction.
      asio::post(io_->context(), [task = task_, peer = *parse_socket_address(client_addr), session] {
        // The closure carries the parsed endpoint because the text behind `client_addr` may be
        // gone by the time it runs.
        task->admit_player(peer, session);
      });
      return;
    }
    task = task_;
  }
  task->send_queued();
}

// Each counter is loaded on its own, so the set is not one instant's snapshot. Values are matched
// to ServerCounts by position: a reordered field would silently swap numbers.
ServerCounts NativeServer::counts() const {
  return ServerCounts{counters_->over_budget.load(), counters_->answers_checked.load(),
                      counters_->answers_ignored.load(), counters_->guests_parked.load(), counters_->moves.load()};
}

bool NativeServer::is_running() const { return running_->load(); }

std::uint16_t NativeServer::bound_port() const { return port_->load(); }

// Sends are refused from the moment the fields are cleared, though the task may stop a little
// later. A second call finds no task and posts nothing.
void NativeServer::shutdown() {
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    task = std::move(task_);
    commands_.reset();
    budget_.reset();
  }
  if (task) asio::post(io_->context(), [task] { task->stop(); });
}

void NativeServer::shutdown_gracefully(double max_seconds) {
  std::shared_ptr<ServerTask> task;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved out, so polls still reach the task during the wait; shutdown() below takes
    // it away.
    task = task_;
  }
  if (task && !task->is_closed()) {
    // Shared with the closures because the wait can time out first: a late set_value() must still
    // find its promise after this function has returned.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    asio::post(io_->context(), [task, finished, max_seconds] {
      task->linger(max_seconds, [finished] { finished->set_value(); });
    });
    // The task keeps its own deadline; this one only guards against a task
    // that is gone before it could take the request.
    done.wait_for(std::chrono::duration<double>(max_seconds + kLingerGrace));
  }
  shutdown();
}

}  // namespace tessal_core::net
