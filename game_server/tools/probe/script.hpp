// The probe's script: named sessions talk to one server over the real
// transport, one step per line.
//
//   session NAME              open a session (its own socket)
//   send NAME {json}          send a message (channel 0, reliable)
//   unreliable NAME {json}    send a message unreliably
//   raw NAME TEXT             send TEXT as it stands (channel 0, reliable)
//   wait SECONDS              receive for that long
//   timeout SECONDS           how long each later expectation may wait
//   expect NAME ACTION [{json}]
//                             a message of ACTION arrives for NAME whose
//                             fields include those given (each message
//                             satisfies one expectation)
//   expect_none NAME ACTION SECONDS [{json}]
//                             no message of ACTION (with those fields)
//                             arrives within SECONDS
//   forget NAME               later expectations of NAME pass over
//                             everything it received so far
//   close NAME                end the session's socket (no "disconnect")
//   mark NAME                 remember when the message NAME's last
//                             expectation took arrived
//   expect_after NAME SECONDS ACTION [{json}]
//                             as expect, and the message arrived SECONDS or
//                             more after NAME's mark
//   expect_manifest NAME      NAME has reassembled a manifest whose length
//                             and SHA-256 matched, and none failed
//   capture NAME VAR ACTION KEY [{json}]
//                             the text in KEY of the first message of
//                             ACTION (as expect finds it) replaces ${VAR}
//                             in every later line; the message stays
//   capture_word NAME VAR ACTION KEY N [{json}]
//                             as capture, with the Nth blank-separated word
//                             (from 1) of KEY's text
//   max_size NAME ACTION BYTES
//                             every ACTION received by NAME so far had a
//                             wire text of at most BYTES bytes (and there
//                             was at least one)
//   fight NAME WEAPON RANGE [WEAPON RANGE ...]
//                             from now on, while the script waits, NAME fires
//                             WEAPON at the nearest zombie the server told
//                             it of within RANGE of NAME's last sent step,
//                             turning to it first; reloads an empty magazine,
//                             and takes the next WEAPON when one is spent
//   cease NAME                stop fighting
//   strike NAME WEAPON TIMES RANGE
//                             waits for a zombie within RANGE of NAME's last
//                             step, then strikes it with WEAPON naming it
//                             TIMES over ("maps.attack_zombie")
//   take_box NAME [x, y, z]   waits for the weapon the box offers NAME
//                             ("weapon_from_box") and takes it there
//   zombies NAME MOST         every zombie "create_object" NAME received
//                             named a new "zombie_<n>", there was one, and
//                             at most MOST were alive at once (created minus
//                             "zombie_killed"); prints the counts
//   watch_gaps NAME ACTION    start timing the silences between arrivals of
//                             ACTION for NAME (the first from now)
//   max_gap NAME ACTION SECONDS
//                             since watch_gaps, ACTION arrived at least twice
//                             and no silence (up to now) was longer than
//                             SECONDS; prints the largest
//   pace NAME ACTION SECONDS [{json}]
//                             the messages of ACTION (with those fields) NAME
//                             received so far, taken or not, at least five,
//                             came a median gap of SECONDS or more apart;
//                             prints the count, the smallest and median gap
//                             and the largest shortfall of a run against
//                             SECONDS apart
//   # ...                     a comment; blank lines are skipped
//
// Every received message is printed as "<session> ch<N> <wire text>". A
// failed expectation is printed as "FAIL line N: ..." and the run goes on;
// the exit status is 0 only when every expectation held. Each session sends
// the engine's heartbeat every 10 s, as the game client does.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace probe {

struct Options {
  std::string host = "127.0.0.1";
  int port = 4200;
};

// Runs the script; returns the number of failed expectations (a malformed
// line counts as one and ends the run).
int run_script(const Options& options, const std::vector<std::string>& lines, std::ostream& out);

}  // namespace probe
