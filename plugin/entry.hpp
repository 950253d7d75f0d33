#pragma once

#include "platform/audiounit/audio_unit.hpp"

// The two functions the plug-in library exports; nothing else is visible outside it.
extern "C" {
void* Ombrithal_Factory(void);
OSStatus Ombrithal_Entry(ComponentParameters* params, void* storage);
}
