// Sound packs at run time: loading them into the sound manager, the one
// background loader, and the loading screen.
//
// load_resources(name) reads res/<name>, verifies and decrypts it
// (pack_format.hpp) and loads each sound in it under its key; a pack already
// loaded costs one lookup. Every load is serialised by one lock, so a
// synchronous load (logo screen, lobby) never overlaps the worker's.
//
// The loader is one worker thread ("resource-loader") that runs queued jobs
// strictly one after another; a job's first failure ends it and stays in its
// handle. begin_loading(files, next) queues the packs and switches to the
// ResourceLoading scene, which speaks "Loading resources, please wait...",
// checks the job once per frame and, when it is done, switches to `next`; a
// failed job is logged ("Resource loading failed"), "Resources could not be
// loaded." is spoken and the error leaves the scene's update, ending the
// client. While loading, loading_transition() is true: the network session
// holds incoming messages back until the screen is left.
//
// Logger: "resources".
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tessal/core/game.hpp"

namespace game_client::resources {

// A pack name is a plain file name ending in ".zip.enc".
bool is_valid_pack_name(const std::string& name);

// Loads one pack on the calling thread; throws (packs::PackError, or the
// sound manager's runtime error before sound set-up) on failure.
void load_resources(const std::string& name);
// Packs loaded to the end into the current sound manager, in the order they
// finished (none before sound set-up).
std::vector<std::string> resources_loaded();

using Job = std::shared_future<void>;
// Queues one job loading `files` in order; returns its handle at once.
Job load_in_background(std::vector<std::string> files);

bool loading_transition();
// Queues `files` and switches to the loading screen, which enters
// `next_screen` when they are loaded.
void begin_loading(std::vector<std::string> files, std::string next_screen);
// Back to the main menu; a job under way finishes in the background.
void cancel_loading();

// Stops the worker after its current job (at shutdown).
void shutdown();

class ResourceLoading : public tessal::core::GameObject {
 public:
  // std::logic_error when no transition is pending (enter through
  // begin_loading only).
  ResourceLoading();
  void update() override;
  const std::string& next_screen() const { return next_screen_; }

 private:
  std::string next_screen_;
  Job future_;
};

}  // namespace game_client::resources
