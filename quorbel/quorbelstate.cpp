#include "quorbel/quorbelstate.h"

namespace quorbel {

void InitQuorbelState(QuorbelState& q) {
  q.comNumber = 2;
  q.comPort = kCom2;
  q.irq = 3;
  q.colour = true;
  q.helpName = "QUORBEL.HLP";
  InitBasicText(q.text);
  InitBoardLink(q.link);
  q.lastReceived = 0;
  q.answerDue = false;
  q.heardSinceLineEnd = false;
  q.heardEver = false;
  q.lineEndUs = 0;
  q.exitConfirmed = false;
  q.lastPresentUs = 0;
  q.presentDue = false;
}

}  // namespace quorbel
