// The two event types that every layer shares: a notification, and a progress report.
// The sender is whoever reports: a component (the input/output component, a view) or an
// image; a handler that needs more than its address asks with dynamic_cast.
#pragma once

#include "framework/Object.h"

#include <functional>

using TNotifyEvent = std::function<void(TObject* Sender)>;
// per is a whole percentage 0..100; 100 means the operation has finished.
using TOVProgressEvent = std::function<void(TObject* Sender, int per)>;
