// The headless harness: runs the real client start-up in this process with
// SDL's dummy video driver, the sound engine on the offline output (rendered
// once per frame into a WAV file and written down in a sound log), the
// speech transcript, and a script that presses keys and waits for things.
//
// Script, one step per line ('#' starts a comment):
//   cap N                      frame cap of the waits that follow (default 600)
//   wait speech TEXT           a new transcript line equal to TEXT
//   wait speech-match REGEX    a new transcript line matching REGEX whole
//   wait file PATH             the file exists (a process's trace)
//   wait scene NAME            the current scene is NAME
//   wait sound NAME            a voice of NAME has started
//   wait sound-match REGEX     a voice whose name matches REGEX whole has started
//   wait silence               no voice plays and the last frame was silent
//   wait frames N              N frames pass
//   wait request ACTION        the session sent a request with that action
//                              (after the one the last such wait saw)
//   wait place X;Z             the listener stands on the place (X, Z)
//   wait player                the match scene holds the local player's record
//                              (the server's record of the player has arrived)
//   wait no-download           no self-update download runs, and the main
//                              thread has taken what the last one reported
//   wait stop                  the client ends on its own (a signal, its own
//                              shutdown) while this step waits: the run's
//                              expected end, and the run holds; the cap ends
//                              it as a failure
//   key NAME                   key down through SDL's event queue, up a frame later
//                              (RETURN, SPACE, ESCAPE, UP, DOWN, LEFT, RIGHT,
//                              HOME, END, TAB, BACKSPACE, A..Z, 0..9, F1..F12)
//                              A NAME may carry modifiers held with it:
//                              ctrl+RIGHT, shift+UP.
//   hold NAME                  key down, and kept down until `release NAME`
//                              (its modifiers too: every key event meanwhile
//                              carries them)
//   release NAME               key up
//   repeat NAME[,NAME...] every N until KIND ARG
//                              a reactive step: presses the keys in turn,
//                              one every N frames (the first at once), until
//                              KIND ARG holds (KIND: sound, sound-match,
//                              speech, speech-match, request, place, as the
//                              waits); the cap bounds it as it bounds a wait.
//                              Two walking keys are resolved when pressed:
//                              toward:REGEX, one step (the arrow key of the
//                              bearing's quarter from the facing) toward where
//                              the last world-placed sound matching REGEX whole
//                              started; toward@X;Z, one step toward (X, Z);
//                              either with modifiers (shift+toward@X;Z sprints).
//                              Neither presses anything without a target, or
//                              on it. A "-" in the list is a pause: nothing is
//                              pressed in its turn
//   expect scene NAME          the current scene is NAME now
//   expect setting S.K VALUE   game.conf on disk holds VALUE for key K of [S]
//                              once the writes asked for have landed
//   expect child-args TEXT     the offline server child runs, and its argument
//                              vector joined by spaces contains TEXT
//   pad attach [NAME]          plugs in a virtual game controller
//   pad press BUTTON           holds a button (SDL's names: a, b, x, y, back,
//                              start, leftshoulder, dpup, ...)
//   pad release BUTTON         lets it go
//   pad axis AXIS VALUE        moves an axis (leftx, lefty, rightx, righty: -1..1;
//                              lefttrigger, righttrigger: 0 released .. 1)
//   pad detach                 unplugs the controller
//   wait rumble                the controller was asked to rumble
//   type TEXT                  types TEXT as text events, one per character;
//                              "TEXT" in double quotes keeps its outer spaces
//   touch PATH                 creates an empty file (for another run's
//                              `wait file`: two clients in step)
//   quit                       closes the window (a quit event)
//   raise TEXT                 throws an error from the frame (one the
//                              client does not catch)
// A wait (or repeat) that reaches its cap fails the run, and so does a play of a sound
// name that is not loaded (the script goes on; the failure names them all). Every frame's pressed and released gameplay
// actions go to input.log ("frame<TAB>pressed<TAB>ATTACK"), and every request
// the session sends to requests.log (frame, milliseconds, action, message), every message
// it hands its handlers to received.log (the same columns). The run ends after the last step (or the first
// failure); its clock is stepped (1/60 s a frame, as fast as the machine
// goes) or real (for runs beside real processes, or that wait for a worker's
// real time: a download's stall, a stand-in that answers slowly; there a
// frame cap is a bound in real time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace game_client::testing {

struct Step {
  std::string verb;              // cap, wait, key, hold, release, repeat, pad, expect, ...
  std::string what;              // speech, scene, ... or the key name
  std::string argument;          // the rest of the line
  // A repeat's keys, its period in frames and the kind of its condition
  // (whose argument is `argument`).
  std::vector<std::string> keys;
  int every = 0;
  std::string until;
  std::size_t line = 0;
};

// Throws std::invalid_argument naming the line of a step it does not know.
std::vector<Step> parse_script(const std::string& text);

struct HarnessOptions {
  // The run's own application directory (created; the program is copied
  // and the data beside it linked from `source_app`).
  std::filesystem::path app_dir;
  std::filesystem::path source_app;
  // An application directory the caller prepared as an installed copy
  // (prepare_app_dir with AppDirKind::installed, perhaps made read-only
  // since): the run takes it as it stands and writes nothing into it.
  bool prepared_installed_copy = false;
  // Where the run's evidence goes (the transcript, the logs listed at run());
  // the application directory when unset.
  std::optional<std::filesystem::path> evidence_dir;
  bool stepped_clock = true;
  // At most this many bytes of audio in sound.wav; the format's own limit
  // (4 GiB) when unset or larger. Tests of a long run give a small one.
  std::optional<std::uint64_t> recording_limit_bytes;
  // SIGINT and SIGTERM end the run as they end the client.
  bool handle_signals = false;
  int default_cap = 600;
  // The self-update's host, trust and limits for this run (a loopback
  // stand-in), and where confirmations make their temporary directory.
  std::optional<std::string> update_endpoint;
  std::optional<std::filesystem::path> update_ca_file;
  std::optional<double> update_stall_seconds;
  std::optional<std::filesystem::path> update_temp_root;
  // The published server list and the account service (with the CA that
  // signed its certificate) for this run: loopback stand-ins.
  std::optional<std::string> server_list_url;
  std::optional<std::string> account_service;
  std::optional<std::filesystem::path> account_ca_file;
};

enum class AppDirKind {
  // The development marker, and links to locales, res and offline-server.
  development,
  // No marker (the client keeps its files in the player's data folder), and
  // the offline server a file of the directory itself (a link to the build
  // tree's program would have the child find its own folder there).
  installed,
};

// Makes `target` an application directory: duskward copied, the
// configuration defaults, and the data as `kind` says.
void prepare_app_dir(const std::filesystem::path& source_app, const std::filesystem::path& target,
                     AppDirKind kind = AppDirKind::development);

// Where a run with `options` writes its evidence.
std::filesystem::path evidence_dir(const HarnessOptions& options);

struct Report {
  bool ok = false;
  std::vector<std::string> failures;
  // What the run did that the script did not ask for and that is no failure
  // (a recording ended at its file's limit).
  std::vector<std::string> notes;
  std::uint64_t frames = 0;
};

// Runs the client with the script; writes speech.log, sound.wav (the render
// from the first frame; a run longer than one WAV file holds, about three
// hours, ends the file before its limit and says so in harness.log), sounds.log
// (with each row's milliseconds since the first frame, on the run's clock),
// input.log, requests.log, received.log, steps.log (each step's line, verb, what, frame
// and milliseconds when it completed) and harness.log into the evidence
// directory (the application directory unless told), and beside them
// speech_frames.log (each transcript line with its frame), rumble.log (the
// virtual controller's rumbles by frame) and network.log (frames with a
// server session, frames with an offline server child). One run per process.
Report run(const HarnessOptions& options, const std::vector<Step>& script);

}  // namespace game_client::testing
