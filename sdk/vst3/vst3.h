#pragma once

// Every VST 3 interface, type and constant of our layer.

#include "sdk/vst3/base.h"
#include "sdk/vst3/controller.h"
#include "sdk/vst3/events.h"
#include "sdk/vst3/factory.h"
#include "sdk/vst3/messages.h"
#include "sdk/vst3/parameters.h"
#include "sdk/vst3/processing.h"
#include "sdk/vst3/view.h"
