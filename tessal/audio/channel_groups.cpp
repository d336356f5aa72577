// Voice budgets of SoundManager.
//
// A limited channel group caps how many of its voices sound at once: a play in
// a full group first stops the group's oldest voice. The group keeps its
// voices' handles oldest first; only voices that started are tracked, and a
// voice found ended is dropped before counting, so a finished one-shot never
// costs a live voice its place. Unlimited groups are never counted. The client
// uses this to cap its simultaneous zombie voices.
#include <stdexcept>

#include "tessal/audio/sound_manager.hpp"

namespace tessal::audio {

void SoundManager::add_channel_group(std::string_view name, int max_channels) {
  if (max_channels < 1) throw std::invalid_argument("max_channels must be at least 1");
  const std::string key(name);
  std::vector<SoundChannelPtr> surplus;
  {
    std::lock_guard lock(mutex_);
    channel_group_limits_[key] = max_channels;
    prune_channel_group_locked(key);
    const auto it = channel_groups_.find(key);
    if (it == channel_groups_.end()) return;
    auto& channels = it->second;
    while (channels.size() > static_cast<std::size_t>(max_channels)) {
      channels.front()->stop();
      surplus.push_back(std::move(channels.front()));
      channels.erase(channels.begin());
    }
  }
}

std::map<std::string, int> SoundManager::channel_group_limits() const {
  std::lock_guard lock(mutex_);
  return channel_group_limits_;
}

std::map<std::string, std::vector<SoundChannelPtr>> SoundManager::channel_groups() const {
  std::lock_guard lock(mutex_);
  return channel_groups_;
}

void SoundManager::prune_channel_group_locked(const std::string& name) {
  const auto it = channel_groups_.find(name);
  if (it == channel_groups_.end()) return;
  std::erase_if(it->second, [](const SoundChannelPtr& channel) { return !channel->is_playing(); });
  if (it->second.empty()) channel_groups_.erase(it);
}

void SoundManager::reserve_channel_group_locked(const std::optional<std::string>& name) {
  if (!name || name->empty() || !channel_group_limits_.contains(*name)) return;
  prune_channel_group_locked(*name);
  const auto it = channel_groups_.find(*name);
  if (it == channel_groups_.end()) return;
  const auto limit = static_cast<std::size_t>(channel_group_limits_.at(*name));
  auto& channels = it->second;
  while (!channels.empty() && channels.size() >= limit) {
    channels.front()->stop();
    channels.erase(channels.begin());
  }
}

void SoundManager::register_channel_group_locked(const SoundChannelPtr& channel) {
  const auto group = channel->channel_group();
  if (!group || group->empty() || !channel_group_limits_.contains(*group)) return;
  if (channel->channel_id() == 0) return;
  channel_groups_[*group].push_back(channel);
}

}  // namespace tessal::audio
