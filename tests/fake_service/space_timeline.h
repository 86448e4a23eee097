// Where a scripted Space stands at a moment of its clock: what the lookup reports, which chunks
// exist, and which playlist the stream status offers.
#pragma once

#include <string>

#include "fake_service/fake_service.h"

namespace fake {

struct SpaceMoment {
  std::string state;  // as the lookup reports it
  bool live = false;  // the stream status offers the live playlist
  bool replayPublished = false;
  int availableChunks = 0;  // chunks 0 .. availableChunks-1 may be fetched
  int firstListed = 0;      // first chunk of the live playlist's window
  int replayChunks = 0;     // chunks listed by the replay playlist
  int snapshotChunks = 0;   // chunks 0 .. snapshotChunks-1 listed by the whole-Space playlist
  int snapshotNumber = 0;   // counts its renewals; part of its name
};

// `elapsedSeconds` is the time since the Space's clock started, negative before a scheduled
// start (ignored for Spaces that are not live).
SpaceMoment spaceAt(const SpaceScript& space, double elapsedSeconds);

}  // namespace fake
