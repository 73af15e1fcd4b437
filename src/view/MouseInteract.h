// The rule that keeps the mouse interaction modes from contradicting each other: the modes
// other than click zoom and moving scroll exclude one another, and some of them exclude click
// zoom as well.
#pragma once

#include "view/ViewTypes.h"

struct TOVMouseInteractResolution {
  TOVMouseInteract general;
  TOVMouseInteractLayers layers;
};

// The value that `requested` becomes when it replaces `previous`, with the layer modes that
// remain of `layers`.
TOVMouseInteractResolution OVResolveMouseInteract(TOVMouseInteract previous, TOVMouseInteract requested,
                                                  TOVMouseInteractLayers layers);
