/*
 * Works out a Space's state from its script and the clock alone, so that calls for the same time
 * agree and nothing has to be advanced between them.
 */
#include "fake_service/space_timeline.h"

#include <algorithm>
#include <cmath>

namespace fake {

SpaceMoment spaceAt(const SpaceScript& space, double elapsedSeconds) {
  SpaceMoment moment;
  if (space.liveSegments <= 0) {
    moment.state = space.state;
    moment.replayPublished = space.replayAvailable;
    moment.availableChunks = moment.replayChunks = space.segments;
    return moment;
  }

  elapsedSeconds += space.startedSecondsAgo;
  if (elapsedSeconds < 0) {  // a scheduled Space before its start
    moment.state = "NotStarted";
    return moment;
  }
  const int total = space.liveSegments;
  const double endsAt = total * space.segmentInterval;
  moment.replayChunks = total;
  if (elapsedSeconds < endsAt) {
    // Chunk k is published at k * segmentInterval, so chunk 0 exists from the start.
    const double published = std::floor(elapsedSeconds / space.segmentInterval) + 1;
    moment.state = "Running";
    moment.live = true;
    // With 3 s chunks, 7 s in gives floor(7 / 3) + 1 = 3 chunks; the clamp catches a division that
    // rounds up just before the end.
    moment.availableChunks = std::clamp(static_cast<int>(published), 1, total);
  } else {
    moment.state = "Ended";
    moment.availableChunks = total;
    // A negative replayDelay means that the replay never appears.
    moment.replayPublished = space.replayAvailable && space.replayDelay >= 0 &&
                             elapsedSeconds >= endsAt + space.replayDelay;
  }
  moment.firstListed = std::max(0, moment.availableChunks - std::max(1, space.liveWindow));

  double snapshotAt = elapsedSeconds;
  if (space.snapshotEvery > 0) {
    // The snapshot shows the Space as it stood at the last renewal: renewed every 10 s, at 25 s it
    // is number 2 and counts the chunks published by 20 s, less the lag.
    moment.snapshotNumber = static_cast<int>(std::floor(elapsedSeconds / space.snapshotEvery));
    snapshotAt = moment.snapshotNumber * space.snapshotEvery;
  }
  const int publishedAtSnapshot =
      std::clamp(static_cast<int>(std::floor(snapshotAt / space.segmentInterval)) + 1, 1, total);
  moment.snapshotChunks = std::max(0, publishedAtSnapshot - space.snapshotLagChunks);
  return moment;
}

}  // namespace fake
